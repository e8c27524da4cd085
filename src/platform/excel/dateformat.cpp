/*
 * A cell's style decides whether a number is a date, a time, both, or an elapsed time, either by
 * the built-in format id or by scanning the letters of the format code. Day numbers and ISO texts
 * are then written in fixed forms. numberCellText chooses between the plain number and
 * serialDateText, which splits a serial into whole days and rounded seconds; isoDateText handles
 * cells that already hold ISO text.
 */
#include "excel/dateformat.h"

#include "excel/workbook.h"

#include <QDateTime>
#include <cmath>

namespace excel::detail {
namespace {

// serialDateText refuses a serial only from kLastSerial + 1 up, so every second of the last day
// still passes.
constexpr double kLastSerial = 2958465.0;  // 9999-12-31, the last day a workbook shows

// Elapsed reaches here only from isoDateText, whose time lies inside one day; elapsed serials go
// through elapsedText instead.
QString text(const QDate& date, const QTime& time, DateKind kind) {
    switch (kind) {
    case DateKind::Date: return date.toString(QStringLiteral("yyyy-MM-dd"));
    case DateKind::Time:
    case DateKind::Elapsed: return time.toString(QStringLiteral("HH:mm:ss"));
    default: return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
    }
}

// An elapsed time counts its hours on past 24: 1.5 days is "36:00:00".
QString elapsedText(qint64 seconds) {
    // The hours are not wrapped and their width is a minimum: 3725 s is "01:02:05", and 360000 s
    // is "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

DateKind builtinFormatKind(int id) {
    if (id >= 14 && id <= 17) return DateKind::Date;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47) return DateKind::Time;  // 45 "mm:ss", 47 "mm:ss.0"
    if (id == 22) return DateKind::DateTime;
    if (id == 46) return DateKind::Elapsed;  // "[h]:mm:ss"
    return DateKind::None;
}

DateKind formatCodeKind(const QString& code) {
    bool yearOrDay = false, month = false, time = false, elapsed = false;
    // Only the first section decides; the sections for negatives, zero and text are not read.
    const QString first = code.section(QLatin1Char(';'), 0, 0);  // the section of positive numbers
    for (qsizetype i = 0; i < first.size(); ++i) {
        const QChar c = first[i].toLower();
        if (c == QLatin1Char('"')) {  // quoted text
            const qsizetype end = first.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? first.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // The next character is skipped, so "\d" or "_m" sets no flag.
            ++i;  // an escaped character, a blank of a character's width, a fill character
        } else if (c == QLatin1Char('[')) {
            // A locale or colour in brackets; [h], [mm] and [ss] are elapsed times.
            const qsizetype end = first.indexOf(QLatin1Char(']'), i + 1);
            const QString inner = first.mid(i + 1, (end < 0 ? first.size() : end) - i - 1).toLower();
            // The inner text must be one letter repeated, case ignored: "[h]" or "[MM]" is
            // elapsed, while "[$-407]" or "[Red]" is only skipped.
            if (!inner.isEmpty() && inner.count(inner[0]) == inner.size() &&
                (inner[0] == QLatin1Char('h') || inner[0] == QLatin1Char('m') || inner[0] == QLatin1Char('s')))
                elapsed = true;
            i = end < 0 ? first.size() : end;
        } else if (c == QLatin1Char('y') || c == QLatin1Char('d')) {
            yearOrDay = true;
        } else if (c == QLatin1Char('m')) {
            month = true;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('s')) {
            time = true;
        }
    }
    // "m" beside hours or seconds alone is minutes: "mm:ss" is a time, "mmm" a date.
    const bool date = yearOrDay || (month && !time && !elapsed);
    if (date && (time || elapsed)) return DateKind::DateTime;
    if (date) return DateKind::Date;
    if (elapsed) return DateKind::Elapsed;
    if (time) return DateKind::Time;
    return DateKind::None;
}

std::optional<QString> serialDateText(double serial, DateKind kind, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= kLastSerial + 1) return std::nullopt;
    if (kind == DateKind::Elapsed) return elapsedText(qint64(std::llround(serial * 86400.0)));
    double day = std::floor(serial);
    // Rounding to whole seconds may give a full day: a fraction of 0.999999 gives 86400, which is
    // carried into the next day as 0 seconds.
    qint64 seconds = qint64(std::llround((serial - day) * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        day += 1;
    }
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(qint64(day));
    else  // the day numbers before March 1900 count a 29 February that was not
        date = day < 61 ? QDate(1899, 12, 31).addDays(qint64(day)) : QDate(1899, 12, 30).addDays(qint64(day));
    return text(date, QTime(0, 0).addSecs(int(seconds)), kind);
}

std::optional<QString> numberCellText(double value, DateKind kind, bool date1904) {
    if (kind == DateKind::None) return numberText(value);
    return serialDateText(value, kind, date1904);
}

std::optional<QString> isoDateText(const QString& value, DateKind styled) {
    const QString v = value.trimmed();
    // A value without a dash that reads as an ISO time is a bare time, and it is shown as a time
    // whatever the style says.
    if (const QTime t = QTime::fromString(v, Qt::ISODateWithMs); t.isValid() && !v.contains(QLatin1Char('-')))
        return text(QDate(), t, DateKind::Time);
    QDateTime dt = QDateTime::fromString(v, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(v, Qt::ISODate);
        if (!d.isValid()) return std::nullopt;
        dt = QDateTime(d, QTime(0, 0));
    }
    // The style's kind wins; with no date style, a time of exactly midnight shows as a date alone.
    const DateKind kind = styled != DateKind::None ? styled
                          : dt.time() == QTime(0, 0) ? DateKind::Date
                                                     : DateKind::DateTime;
    return text(dt.date(), dt.time(), kind);
}

}  // namespace excel::detail
