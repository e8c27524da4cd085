/*
 * Helpers for data-container templates: the template folder, the build number an uploaded image
 * carries and the template file it names, the columns a read pass restores with their placeholder
 * texts, and file replacement through the dao layer. WorkingFile removes its file when it goes out
 * of scope.
 */
#include "dcbuilder/dctemplate.h"

#include "dao/dbfiles.h"
#include "dcbuilder/dcnumber.h"
#include "services/modfilefct.h"
#include "services/modglobal.h"
#include "services/modstringfct.h"

#include <QDir>

namespace dcTemplate {

QString g_templateDirectory() {
    return modFileFct::g_fullName(modFileFct::g_filePath(modGlobal::g_configDir), QStringLiteral("PXM_Templates")) +
           QDir::separator();
}

std::optional<qint64> buildNumberOf(const QByteArray& image) {
    if (image.size() < kMinImageSize) return std::nullopt;
    qint64 build = 0, scale = 1;
    for (int i = 0; i < 4; ++i) {
        // Byte 71 comes first with scale 1, so the last byte gives the lowest digit pair: bytes 68
        // to 71 of 00 00 01 23 give 23, then 1 × 100, so 123.
        const auto b = quint8(image.at(71 - i));
        build += (b & 0x0F) * scale + (b >> 4) * scale * 10;
        scale *= 100;
    }
    return build;
}

QString templateFileName(qint64 build) { return modStringFct::sprintf("DC_Template_Build_{000}.mdb", build); }

QStringList restoredColumns(dao::Recordset& steps) {
    QStringList columns;
    // MoveFirst rewinds the set, so a set that was read before can be passed in.
    for (steps.MoveFirst(); !steps.eof(); steps.MoveNext()) {
        const QString value = steps.Value(QStringLiteral("value")).toString();
        // A noOfBytes that is no 32-bit whole number counts as width 0, so its row is skipped.
        const qint32 width = dcNumber::whole32(steps.Value(QStringLiteral("noOfBytes"))).value_or(0);
        const QString column = steps.Value(QStringLiteral("content")).toString();
        // A column listed twice in any letter case is kept once, in the spelling of its first row.
        if (value.startsWith(QLatin1String("TABLE")) && (width == 1 || width == 2 || width == 4) &&
            !columns.contains(column, Qt::CaseInsensitive))
            columns << column;
    }
    return columns;
}

QString placeholder(const QString& column) {
    return column.compare(QLatin1String("minValue"), Qt::CaseInsensitive) == 0 ? QStringLiteral("32767")
                                                                                : QStringLiteral("-32768");
}

bool replaceFile(const QString& source, const QString& target, QString* error) {
    return dao::CopyFileSafely(source, target, error);
}

WorkingFile::~WorkingFile() { dao::RemoveDatabaseFile(path); }

}  // namespace dcTemplate
