#pragma once
// The update run's end-to-end fixture: the engineer at the update window from the program's
// start to its end, the report it leaves, and the modules' flash afterwards.
#include "sitefixture.h"

#include "can/frmcanopen.h"
#include "config/loadfiles.h"
#include "lib/applicationimage.h"
#include "lib/flashmodel.h"
#include "lib/personality_boot.h"
#include "mainwindow/singleinstance.h"
#include "messagewindowend.h"
#include "services/frmmessage2.h"
#include "app/wiring.h"
#include "updater/updaterinstall.h"
#include "updater/updaterun.h"
#include "updater/updatewindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

namespace e2e {
using sim::PxmModule;

inline const QString kSuccess = QStringLiteral("KELB-3817 Software is successfully updated.");
inline const QString kFailed = QStringLiteral("KELB-3817 Software update failed. Find more details in the report below.");
inline const QString kNotNecessary = QStringLiteral("KELB-3817 Software update was not necessary.");
inline const QString kCanceled = QStringLiteral("KELB-3817 Software update was canceled by the user!");
constexpr quint16 kSymFirstCrc = 200;  // the site's PAR_CRC_FIRST_APPLICATION

inline QByteArray newApplication() {
    for (const simconfig::LoadFile& f : simconfig::loadFiles("PXM"))
        if (f.section == 6) return simconfig::image(f);
    return QByteArray();
}

inline QString hex4(quint16 crc) { return QStringLiteral("0x") + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(); }

inline bool hasLineStarting(const QStringList& lines, const QString& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}
inline qsizetype linesStarting(const QStringList& lines, const QString& start) {
    return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

class UpdateRunE2E : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        standInForTheRun = false;
    }

    // The engineer at the update window, from the program's start to its end: each prompt
    // is answered with OK where it is offered and confirm agrees (confirm gets OK's
    // caption), else with the exit button. False when the program has not ended in time.
    bool runUpdate(const std::function<bool(const QString&)>& confirm = {}, int timeoutMs = 150000) {
        formLoad(QString());
        UpdateWindow& v = updater::run()->window();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // A program ended on an error is over, whatever its window still shows here.
            if (!w->isVisible() || ends > 0) return true;
            QPushButton* answer = nullptr;
            // The run waits for the engineer exactly while its timer is stopped.
            if (v.timCyclic.isEnabled())
                ;
            else if (v.cmdOk->isVisibleTo(w.get()))
                answer = !confirm || confirm(v.cmdOk->text()) ? v.cmdOk : v.cmdExitUpdater;
            else if (v.cmdExitUpdater->isVisibleTo(w.get()) && v.cmdExitUpdater->isEnabled())
                answer = v.cmdExitUpdater;
            if (answer) {
                prompts << v.txtUserInfo->toPlainText();
                answer->click();
                // The answer is taken on the next tick.
                waitFor([&] { return !w->isVisible() || !answer->isVisibleTo(w.get()); }, 5000);
            }
            waitFor([] { return false; }, 50);
        }
        return false;
    }
    // The program ends and is started again by the engineer: a new main window, CAN master
    // and update run on the same site.
    void endProgram() {
        testsupport::endMessageWindow();
        frmCANopen::instance().unload();
        wiring::uninstall();
        w.reset();
        singleInstance::release();
        prompts.clear();
    }
    QStringList report() const {
        QFile f(filePath("KELB-3817 Update Tool Report.txt"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    }
    // Modules 0 to 3 in their application, with the application of the load file or not.
    void expectModules(bool updated) {
        const QByteArray image = newApplication();
        for (int m = 0; m <= 3; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(bootloaders->image(m, 6) == image, updated);
            EXPECT_EQ(modules->mode(m), PxmModule::Mode::Application);
        }
    }

    // The report's block of the last run.
    QStringList lastReportBlock() const {
        const QStringList lines = report();
        qsizetype start = 0;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("------------------- KELB-3817 Update Tool started")) start = i;
        return lines.mid(start);
    }
    // The main window's log, the update log and the report's block name the same modules
    // left in their bootloader and restarted, and those are where the modules are: the
    // ones of `running` (of modules 0 to 3) in their application, the others not; of these,
    // those of `inPart` said to be left with a section written in part.
    void expectEndsAgree(const QList<int>& running, const QList<int>& inPart) {
        const auto last = [](const QStringList& lines, const char* head) {
            for (auto it = lines.crbegin(); it != lines.crend(); ++it)
                if (it->startsWith(QLatin1String(head))) return *it;
            return QString();
        };
        QStringList runs, left;
        for (int m = 0; m <= 3; ++m) (running.contains(m) ? runs : left) << QStringLiteral("PXM %1").arg(m);
        const QString leftLine = left.isEmpty() ? QString() : "   Left in bootloader: " + left.join(", ");
        const QString runLine = runs.isEmpty() ? QString() : "   Restarted: " + runs.join(", ");
        const QStringList main = logLines(), update = updateLog(), block = lastReportBlock();
        const std::string text = main.join('\n').toStdString() + "\n----\n" + block.join('\n').toStdString();
        EXPECT_EQ(last(main, "   Left in bootloader: "), leftLine) << text;
        EXPECT_EQ(last(update, "   Left in bootloader: "), leftLine) << text;
        EXPECT_EQ(last(block, "   Left in bootloader: "), leftLine) << text;
        EXPECT_EQ(last(update, "   Restarted: "), runLine) << text;
        EXPECT_EQ(last(block, "   Restarted: "), runLine) << text;
        // A module's own line says it was left only where it was.
        for (int m = 0; m <= 3; ++m) {
            EXPECT_EQ(main.contains(QStringLiteral("      PXM %1: section written only in part, left in bootloader!").arg(m)),
                      inPart.contains(m))
                << m << "\n" << text;
            EXPECT_FALSE(inPart.contains(m) && running.contains(m)) << m;
        }
    }

    QStringList updateLog() const {
        QStringList lines;
        const QListWidget* list = updater::run()->window().lstMessageUpdater;
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    // The converter's losses, `times`, and its returns (as many unless said), in the update log
    // and the report; a converter off the bus is lost as its bus off.
    void expectTheConverterNamed(qsizetype times = 1, qsizetype returns = -1, bool busOff = false) {
        const QString lost = (busOff ? QStringLiteral("CAN: interface \"%1\" of plugin \"virtualcan\": bus off")
                                     : QStringLiteral("CAN: lost the connection to interface \"%1\""))
                                 .arg(busUrl());
        const QString back = QStringLiteral("CAN: connection to interface \"%1\" of plugin \"virtualcan\" is back").arg(busUrl());
        const QStringList update = updateLog(), lines = lastReportBlock();
        for (const QStringList* l : {&update, &lines}) {
            EXPECT_EQ(linesStarting(*l, lost), times) << l->join('\n').toStdString();
            EXPECT_EQ(linesStarting(*l, back), returns < 0 ? times : returns) << l->join('\n').toStdString();
        }
    }
    // The program started again: its run ends with one of `endings`, not failed, and every
    // module holds the new application and runs it.
    void expectTheNextRunEndsWithOneOf(const QStringList& endings) {
        endProgram();
        ASSERT_TRUE(runUpdate());
        const QStringList second = lastReportBlock();
        EXPECT_FALSE(second.contains(kFailed)) << second.join('\n').toStdString();
        EXPECT_TRUE(std::any_of(endings.begin(), endings.end(), [&](const QString& e) { return second.contains(e); }))
            << second.join('\n').toStdString();
        expectModules(true);
    }
    // Left at a prompt while the converter was away: the run is canceled, the modules ran
    // their application throughout and kept their flash, and no line says they did not start.
    void expectCanceledWithTheModulesRunning(const QList<QByteArray>& before) {
        const QStringList lines = lastReportBlock();
        const std::string text = lines.join('\n').toStdString() + "\n----\n" + updateLog().join('\n').toStdString();
        EXPECT_TRUE(lines.contains(kCanceled)) << text;
        EXPECT_FALSE(hasLineStarting(updateLog(), "   Following PXM's did not start")) << text;
        EXPECT_FALSE(hasLineStarting(updateLog(), "   Not all PXM's started application.")) << text;
        EXPECT_TRUE(updateLog().contains("  KELB started.")) << text;
        expectModulesUntouched(before);
    }
    // The module waits in its bootloader, as a lost bus or a load cut short leaves it.
    void leaveInBootloader(int module) {
        modules->setMode(module, PxmModule::Mode::Bootloader);
        bootloaders->sync();
    }
    // Every module's flash holds the newest application already (but the one named, which
    // keeps what it has).
    void installNewest(int except = -1) {
        const QByteArray image = newApplication();
        bootloaders->invoke([&](QList<sim::ModuleBootloader*>& list) {
            sim::FlashModel installed;
            installed.seed(6, sim::infoblock::make(6, "KELB", 1, "Dec 01 2026", 0x30000, image), image);
            for (int m = 0; m < list.size(); ++m)
                if (m != except) list[m]->takeSection(6, installed);
        });
    }

    // Replaces the site's application load file by the S-records of another image.
    void writeApplicationFile(const QByteArray& image) {
        for (const simconfig::LoadFile& f : simconfig::loadFiles("PXM")) {
            if (f.section != 6) continue;
            QFile file(filePath(f.fileName));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(simconfig::sRecords(f.fileName, f.address, image));
        }
    }
    // Every module runs its application and holds the flash it had before the run.
    void expectModulesUntouched(const QList<QByteArray>& before) {
        for (int m = 0; m <= 3; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(modules->mode(m), PxmModule::Mode::Application);
            EXPECT_EQ(bootloaders->image(m, 6), before.value(m));
            EXPECT_TRUE(modules->loadedSections(m).isEmpty());
        }
    }
    // The run failed on the site's application file holding that image, not the build's
    // newest, with every module as it was.
    void expectRefusedAsNotTheNewest(const QByteArray& image, const QList<QByteArray>& before) {
        const QStringList lines = report();
        ASSERT_TRUE(lines.contains(kFailed)) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.contains(kSuccess));
        const QString expected =
            QStringLiteral("   Application load file %1 has the application CRC %2, not the newest CRC %3 of build 1234!")
                .arg(QDir::toNativeSeparators(filePath(QStringLiteral("PXM_application.s19"))), hex4(sim::applicationCrc(image)),
                     hex4(sim::applicationCrc(newApplication())));
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << lines.join('\n').toStdString();
        expectModulesUntouched(before);
    }
    QList<QByteArray> flashes() const {
        QList<QByteArray> out;
        for (int m = 0; m <= 3; ++m) out << bootloaders->image(m, 6);
        return out;
    }

    QStringList prompts;
};

}  // namespace e2e
