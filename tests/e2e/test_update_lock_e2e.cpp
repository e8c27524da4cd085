// End to end: from the update window's Start to its Finish, nothing of the main window stops
// or starts modules beside the run: Overview, Download and the Module Control menu stay
// disabled through the run's download and the engine-standstill lock's release, while the
// update window's own buttons work as before.
#include "updaterunfixture.h"

#include "lib/profileoptions.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace e2e;

namespace {
// The main window's commands that stop modules, those that are enabled.
QStringList enabledModuleCommands(const frmMain& w) {
    QStringList on;
    if (w.cmdModuleState->isEnabled()) on << "Overview";
    if (w.cmdDownload->isEnabled()) on << "Download";
    if (w.mnuModuleControl->menuAction()->isEnabled()) on << "Module Control";
    for (QAction* a : {w.mnuStartBootloader, w.mnuStartApplication, w.mnuUploadFromSpare})
        if (a->isEnabled() && w.mnuModuleControl->isEnabled()) on << a->text();
    return on;
}
}  // namespace

TEST_F(UpdateRunE2E, FromStartToFinishTheMainWindowStopsNoModule) {
    startSite("mbus", 3);
    const quint16 standstill = profile.symbolNumber(QLatin1String(sim::kSymEngineStandstill));
    ASSERT_NE(standstill, 0);
    QStringList seen;  // where a command that stops modules was enabled
    bool started = false, watching = false;
    auto note = [&](const QString& where) {
        const QStringList on = enabledModuleCommands(*w);
        if (!on.isEmpty()) seen << where + ": " + on.join(", ");
    };
    ASSERT_TRUE(runUpdate([&](const QString& caption) {
        if (!watching) {
            watching = true;
            // Every line of the update log, the download's included, from Start on.
            QObject::connect(updater::run()->window().lstMessageUpdater->model(), &QAbstractItemModel::rowsInserted, w.get(),
                             [&] {
                                 if (started) note(updateLog().last());
                             });
        }
        if (caption == QLatin1String("Start")) {
            started = true;
            return true;
        }
        note(QStringLiteral("prompt ") + caption);
        if (caption != QLatin1String("Update")) return true;
        // The engine runs for a while and stands still again: the lock it took is released.
        for (int m = 1; m <= 3; ++m) modules->setSymbolValue(m, standstill, 0);
        EXPECT_TRUE(waitFor([&] { return w->imgEngineRunning->isVisibleTo(w.get()); }, 10000));
        for (int m = 1; m <= 3; ++m) modules->setSymbolValue(m, standstill, 1);
        EXPECT_TRUE(waitFor([&] { return w->imgEngineStStill->isVisibleTo(w.get()); }, 10000));
        note(QStringLiteral("engine standstill again"));
        // The update window's own buttons are as the prompt shows them.
        EXPECT_TRUE(updater::run()->window().cmdOk->isEnabled());
        return true;
    }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
    EXPECT_TRUE(report().contains(kSuccess)) << report().join('\n').toStdString();
    expectModules(true);
}
