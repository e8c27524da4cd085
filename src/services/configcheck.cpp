#include "services/configcheck.h"

#include "dao/dao.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace configCheck {
namespace {
using modStringFct::sprintf;

// What a column must hold in every row for the program to read it right.
enum class Holds {
    Anything,
    Id,     // a 32-bit whole number: rows are bound by it
    Key,    // a 32-bit whole number the look-up "column=number" finds the row by
    Truth,  // empty or a whole number: read as a truth value
    Text,   // no binary value: read as text
};
struct Column {
    const char* name;
    Holds holds = Holds::Anything;
};
struct Table {
    const char* name;
    std::initializer_list<Column> columns;
    // What names a row in a message: a word and the column that holds it.
    const char* rowName;
    const char* rowColumn;
};
// The columns the program reads, table by table.
const Table kTables[] = {
    {"miscellaneous", {{"item"}, {"value", Holds::Text}}, "item", "item"},
    {"messages", {{"MessageID", Holds::Key}, {"MessageText"}, {"okButton", Holds::Truth}}, "text", "MessageText"},
    {"loadFiles", {{"module"}, {"fileType"}, {"section", Holds::Id}, {"fileName"}}, "file", "fileName"},
};

std::optional<qint32> wholeNumber(const QVariant& v) {
    constexpr qint64 least = std::numeric_limits<qint32>::min(), most = std::numeric_limits<qint32>::max();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        if (v.toLongLong() >= least && v.toLongLong() <= most) return qint32(v.toLongLong());
        return std::nullopt;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        if (v.toULongLong() <= quint64(most)) return qint32(v.toULongLong());
        return std::nullopt;
    case QMetaType::Double:
        if (v.toDouble() == std::floor(v.toDouble()) && v.toDouble() >= double(least) && v.toDouble() <= double(most))
            return qint32(v.toDouble());
        return std::nullopt;
    case QMetaType::QString: {
        bool ok = false;
        const qint32 n = v.toString().trimmed().toInt(&ok);
        if (ok) return n;
        return std::nullopt;
    }
    default:  // empty, or a binary value
        return std::nullopt;
    }
}

// Why the value does not do for its column; empty when it does.
QString unfit(const QVariant& v, Holds holds) {
    const bool binary = v.typeId() == QMetaType::QByteArray;
    switch (holds) {
    case Holds::Id:
    case Holds::Key: return wholeNumber(v) ? QString() : QStringLiteral("no whole number");
    // An empty text reads as false, as an empty field does.
    case Holds::Truth:
        return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()) || wholeNumber(v)
                   ? QString()
                   : QStringLiteral("no truth value");
    case Holds::Text: return binary ? QStringLiteral("no text") : QString();
    default: return QString();
    }
}

// A value as a message shows it: a text in quotes, a binary value as SQL writes one.
QString shown(const QVariant& v) {
    if (v.typeId() != QMetaType::QByteArray) return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    const QByteArray bytes = v.toByteArray();
    return QStringLiteral("X'%1'%2").arg(QString::fromLatin1(bytes.left(16).toHex().toUpper()),
                                         bytes.size() > 16 ? QStringLiteral("...") : QString());
}

bool exists(dao::Database& db, const QString& table) {
    // A view serves as the table, as long as it has the columns.
    const std::shared_ptr<dao::Recordset> rs = db.OpenRecordset(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE"), {table});
    const bool found = !rs->eof();
    rs->Close();
    return found;
}

QString tableProblem(dao::Database& db, const Table& t) {
    const QString table = QString::fromLatin1(t.name);
    if (!exists(db, table)) return sprintf("table {*} is missing", table);
    const std::shared_ptr<dao::Recordset> rs = db.OpenRecordset(QStringLiteral("SELECT * FROM ") + table);
    // The look-up's own search: a text id such as '01' or ' 1 ' compares unequal to the
    // number the program looks for, so its row would never be found.
    const std::shared_ptr<dao::Recordset> finder = db.OpenRecordset(QStringLiteral("SELECT * FROM ") + table);
    const auto notFound = [&](const QString& column, const QVariant& v) -> QString {
        const std::optional<qint32> n = wholeNumber(v);
        if (!n) return QString();
        finder->FindFirst(column + QStringLiteral("=?"), {qint64(*n)});
        return finder->NoMatch() ? sprintf("which the look-up of number {*} does not find", *n) : QString();
    };
    QString problem;
    for (const Column& c : t.columns)
        if (problem.isEmpty() && rs->FieldIndex(QString::fromLatin1(c.name)) < 0)
            problem = sprintf("table {*} has no column {*}", table, QString::fromLatin1(c.name));
    // The look-up of the load files binds rows to the window's sections by number, a user
    // text is found by its number: a row without one loses its text. A value the program
    // would read as another (a binary id read as its text) is named as well.
    for (; problem.isEmpty() && !rs->eof(); rs->MoveNext())
        for (const Column& c : t.columns) {
            const QString column = QString::fromLatin1(c.name);
            const QVariant value = rs->Value(column);
            QString why = unfit(value, c.holds);
            if (why.isEmpty() && c.holds == Holds::Key) why = notFound(column, value);
            if (problem.isEmpty() && !why.isEmpty())
                problem = sprintf("table {*}, row of {*} '{*}': column {*} holds {*}, {*}", table, QString::fromLatin1(t.rowName),
                                  rs->Value(QString::fromLatin1(t.rowColumn)).toString(), column, shown(value), why);
        }
    rs->Close();
    finder->Close();
    return problem;
}

}  // namespace

QString problem(const QString& configDbPath) {
    const QFileInfo file(configDbPath);
    if (file.isDir()) return QStringLiteral("it is a folder, not a database file");
    if (!file.isFile()) return QString();
    std::shared_ptr<dao::Database> db;
    try {
        db = dao::OpenDatabase(configDbPath, false, true);
    } catch (const std::exception&) {
        return QString();
    }
    QString found;
    try {
        for (const Table& t : kTables)
            if (found.isEmpty()) found = tableProblem(*db, t);
    } catch (const std::exception& e) {
        found = QString::fromLocal8Bit(e.what());
    }
    db->Close();
    return found;
}

bool g_checkConfigDatabase(const QString& configDbPath) {
    const QString fault = problem(configDbPath);
    if (fault.isEmpty()) return true;
    modMsgBox::g_errorMsgBox(sprintf("The configuration database {*} cannot be used:\r{*}.\r"
                                     "The file has not been changed.",
                                     QDir::toNativeSeparators(configDbPath), fault),
                             QString(), true);
    return false;
}

}  // namespace configCheck
