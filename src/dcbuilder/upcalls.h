#pragma once
// The builder window's answers to the calls that the parts below it make up into it: the
// alarm-index build's log and the database upgrade's copy of the plant information. Each
// goes to the builder window once it is made and does nothing before; the program's wiring
// (app/wiring.h) installs them.
#include "dcdatabase/logwindow.h"
#include "services/dbupgrade.h"

class LogOfBuilderWindow : public LogWindow {
public:
    void addMessage(const QString& text) override;
    void updateProgress(float value, bool relative) override;
};

class PlantInfoOfBuilderWindow : public PlantInfoCopier {
public:
    bool g_copyPlantInfosToDcEnums() override;
};
