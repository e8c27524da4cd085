// End to end through converters as the kernel presents them (sim::ConverterDevice): the QTM
// start-up finds its converter 0 not plugged in, goes on to converter 1, and the download
// through it programs the module.
#include "sitefixture.h"

#include "can/frmcanopen.h"
#include "cansim/converterscope.h"
#include "config/loadfiles.h"
#include "dao/dao.h"
#include "desktop/dialogs.h"
#include "lib/pxmbootloaders.h"
#include "lib/pxmmodules.h"
#include "mainwindow/vbcheckbox.h"
#include "services/frmmessage2.h"
#include "services/modglobal.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMutex>
#include <cerrno>
#include <cstring>

using namespace e2e;
using sim::PxmModule;

namespace {
// Guards g_lines, since Qt calls the message handler in whichever thread logs, while canLines
// reads it from the test's thread.
QMutex g_linesMutex;
QStringList g_lines;  // the CAN layer's warnings

// Returns a copy taken under the lock, so the caller can search or join it while the handler may
// still append.
QStringList canLines() {
    QMutexLocker lock(&g_linesMutex);
    return g_lines;
}
}  // namespace

TEST_F(SiteTest, QtmGoesOnToConverterOneWhenConverterZeroIsNotPluggedIn) {
    startSite("qtm", 0);
    cansim::ConverterScope converter({10, 500000});
    // Converter 0 is not there; converter 1 is on the site's bus.
    const QString missing = QStringLiteral("tcp://127.0.0.1:9/can0");
    // Marking this address not present makes connecting through it fail, which the start-up must
    // log and then move past.
    converter.interface(missing).setPresent(false);
    {
        auto db = dao::OpenDatabase(QDir(dir.path()).filePath(simconfig::configDbName()), false, false);
        // The site's configuration database is rewritten before formLoad, so the start-up finds
        // the absent converter in slot 0 and the site's bus in slot 1.
        db->Execute(QStringLiteral("UPDATE miscellaneous SET value = ? WHERE item = 'canInterface_0'"), {missing});
        db->Execute(QStringLiteral("UPDATE miscellaneous SET value = ? WHERE item = 'canInterface_1'"), {busUrl()});
        db->Close();
    }
    // Qt's own canbus messages are silenced and kelb.can warnings enabled, so the handler collects
    // only the CAN layer's lines.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*=false\nkelb.can.warning=true"));
    g_lines.clear();
    // The lambda captures nothing because qInstallMessageHandler takes a plain function pointer,
    // so it can only write to the namespace's globals.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& t) {
        if (QLatin1String(c.category) != QLatin1String("kelb.can")) return;
        QMutexLocker lock(&g_linesMutex);
        g_lines << t;
    });
    formLoad("/QTM /develop");
    // Putting the previous handler back right after formLoad limits the capture to the start-up.
    qInstallMessageHandler(previous);

    // errors.front() is streamed only when the assertion fails, that is when errors is not empty.
    ASSERT_TRUE(errors.empty()) << errors.front().description.toStdString();
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(frmCANopen::instance().g_noCAN());
    // The expected text is built with strerror(ENODEV), so it matches the local C library's
    // wording.
    EXPECT_TRUE(canLines().contains(QStringLiteral("CAN: cannot connect interface \"%1\" of plugin \"virtualcan\": %2")
                                        .arg(missing, QString::fromLocal8Bit(std::strerror(ENODEV)))))
        << canLines().join('\n').toStdString();
    EXPECT_TRUE(answers->shown().empty()) << answers->texts().join('\n').toStdString();

    // The download of the QTM application through converter 1.
    QByteArray image;
    // An image that stays empty means no QTM_application.s19 was among the load files, which the
    // next assertion stops on.
    for (const simconfig::LoadFile& f : simconfig::distinctFiles("QTM"))
        if (f.fileName == QLatin1String("QTM_application.s19")) image = simconfig::image(f);
    ASSERT_FALSE(image.isEmpty());
    vbCheck::setValue(w->chkProgram[0], vbCheck::vbChecked);
    vbCheck::setValue(w->chkLoadSection[0], vbCheck::vbChecked);
    answers->push(Dialogs::vbYes);  // "Restart application?"
    w->cmdDownload_Click();

    EXPECT_TRUE(logLines().contains(QStringLiteral("      QTM 0: ok"))) << logLines().join('\n').toStdString();
    EXPECT_EQ(bootloaders->image(0, 2), image);
    // The module's return to its application is polled for up to 10 s.
    EXPECT_TRUE(waitFor([&] { return modules->mode(0) == PxmModule::Mode::Application; }, 10000));
    EXPECT_FALSE(converter.traffic().sent().isEmpty());
}
