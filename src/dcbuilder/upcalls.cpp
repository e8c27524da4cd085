#include "dcbuilder/upcalls.h"

#include "dcbuilder/frmdcbuilder.h"

void LogOfBuilderWindow::addMessage(const QString& text) {
    if (frmDcBuilder* b = frmDcBuilder::existing()) b->addMessage(text);
}
void LogOfBuilderWindow::updateProgress(float value, bool relative) {
    if (frmDcBuilder* b = frmDcBuilder::existing()) b->updateProgress(value, relative);
}

// The upgrade takes an old plantInfo table over into the working copy the builder has open.
bool PlantInfoOfBuilderWindow::g_copyPlantInfosToDcEnums() {
    frmDcBuilder* b = frmDcBuilder::existing();
    return b && b->g_copyPlantInfosToDcEnums();
}
