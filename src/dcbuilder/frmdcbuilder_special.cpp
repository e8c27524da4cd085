// The special entries of dcEnums (plant and software information, group CRCs), addressed
// by their "DC_" aliases, and the CRC of a parameter group.
#include "dcbuilder/frmdcbuilder.h"
#include "dcbuilder/groupcrc.h"
#include "dcbuilder/openset.h"

#include "dao/transaction.h"
#include "dcbuilder/dcnumber.h"
#include "desktop/runtimeerror.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"

using modStringFct::sprintf;

namespace {
constexpr char kObject[] = "frmDcBuilder";
const QString kAllRows = QStringLiteral("SELECT * FROM dcEnums ORDER BY id");
const QString kByName = QStringLiteral("name=?");

// A number formatted with a run of zeros ("00", "000") as its minimum digit count.
QString formatted(qint64 n, const QString& format) {
    // An empty format gives the plain number; otherwise the digits are left-padded to the format's
    // length and never cut, so -7 with "000" gives "-007" and 1234 with "00" gives "1234".
    if (format.isEmpty()) return QString::number(n);
    const QString digits = QString::number(qAbs(n)).rightJustified(format.size(), QLatin1Char('0'));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// Each UTF-16 code unit above 127 refuses the text; an empty text passes.
bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 127) return false;
    return true;
}
// The dcEnums rows of the database; when they cannot be read the given line is logged.
bool openEntries(OpenSet& s, const QString& db, frmDcBuilder& log, const char* failure) {
    // On failure the caller's line is logged here, so callers only return.
    if (s.open(db, kAllRows)) return true;
    log.addMessage(QString::fromLatin1(failure));
    return false;
}
}  // namespace

void frmDcBuilder::setSpecialDcStringValue(const QString& text, const QString& alias, QString& label) {
    trap(kObject, "setSpecialDcStringValue", [&] {
        OpenSet s;
        if (!openEntries(s, database(), *this, "      No entry in dc-table -> Plant-Infos not set in DC!")) return;
        const QString symbol = modGlobal::g_getSymbolName(alias);
        // The label is an in/out parameter: when empty it is filled with "symbol = ", and callers
        // see that label after the call.
        if (label.isEmpty()) label = symbol + QStringLiteral(" = ");
        // The module software reads these texts as 7-bit ASCII: anything else is refused
        // before a row is written.
        if (!isAscii(text)) {
            modMsgBox::g_errorMsgBox(sprintf("'{*}' holds characters that are not ASCII.\r\n"
                                             "Only ASCII characters can be stored for {*}!", text, symbol));
            addMessage(sprintf("      {*}{*}: not ASCII, not set in DC!", label, text));
            return;
        }
        // The rows of one text are one write: a kill or a failure leaves the old text or the new one.
        dao::Transaction write(*s.db);
        bool changed = false;
        // The text is spread over the rows symbol1 to symbol8, four characters each, so at most 32
        // characters are stored. The loop stops at the first missing row, and only a missing first
        // row is logged.
        for (int i = 1; i <= 8; ++i) {
            s.rs->FindFirst(kByName, {symbol + QString::number(i)});
            if (s.rs->NoMatch()) {
                if (i == 1) addMessage(sprintf("      {*}Parameter {*} not found in DC!", label, symbol));
                break;
            }
            // Chunk i is characters 4i-4 to 4i-1: for "ABCDEFG", row 1 gets "ABCD" and row 2 gets
            // "EFG".
            const qint32 v = modStringFct::g_asciiTolng(text.mid(4 * i - 4, 4));
            // Only rows whose value differs are written, so storing the same text again sets no
            // modification flag and yields no new version.
            if (dcNumber::whole32(s.rs->Value(QStringLiteral("value"))) != v) {
                s.rs->Edit();
                s.rs->SetValue(QStringLiteral("value"), v);
                s.rs->Update();
                changed = true;
            }
        }
        write.release();
        if (changed) m_dcModified = true;
        addMessage(sprintf("      {*}{*}", label, text));
    });
}

// This is the reverse of setSpecialDcStringValue: it joins the four-character pieces of rows
// symbol1 onward. It gives nullopt when the table cannot be opened or row 1 is missing, and a row
// value that is not a whole 32-bit number reads as 0.
std::optional<QString> frmDcBuilder::specialText(const QString& db, const QString& alias) {
    OpenSet s;
    if (!openEntries(s, db, *this, "      No entry in dc-table -> Plant-Infos not set in DC!")) return std::nullopt;
    const QString symbol = modGlobal::g_getSymbolName(alias);
    QString text;
    for (int i = 1; i <= 8; ++i) {
        s.rs->FindFirst(kByName, {symbol + QString::number(i)});
        if (s.rs->NoMatch()) {
            if (i == 1) return std::nullopt;
            break;
        }
        text += modStringFct::g_lngToAscii(dcNumber::whole32(s.rs->Value(QStringLiteral("value"))).value_or(0));
    }
    return text;
}

QString frmDcBuilder::getSpecialDcStringValue(const QString& alias) {
    QString text;
    // Any failure, trapped error or missing entry yields an empty string, the same as an empty
    // stored text.
    trap(kObject, "getSpecialDcStringValue", [&] { text = specialText(database(), alias).value_or(QString()); });
    return text;
}

void frmDcBuilder::setSpecialDcLongValue(const QString& valueText, const QString& alias, QString& label,
                                         const QString& format, bool showHex) {
    trap(kObject, "setSpecialDcLongValue", [&] {
        OpenSet s;
        if (!openEntries(s, database(), *this, "      No entries in dc-table -> Plant-Infos not set in DC!")) return;
        const QString symbol = modGlobal::g_getSymbolName(alias);
        if (symbol.isEmpty()) {
            addMessage(sprintf("      {*}Symbol {*} not found", label, alias));
            return;
        }
        if (label.isEmpty()) label = symbol + QStringLiteral(" = ");
        // A value text that is not a whole 32-bit number raises run-time error 13, which the trap
        // reports; nothing is written before it.
        const std::optional<qint32> n = dcNumber::whole32(valueText);
        if (!n) throw RuntimeError(13, QStringLiteral("Type mismatch"));
        s.rs->FindFirst(kByName, {symbol});
        // A missing row is logged, yet the value line below is still logged.
        if (s.rs->NoMatch()) {
            addMessage(sprintf("      {*}: Parameter not found in DC!", symbol));
        } else if (dcNumber::whole32(s.rs->Value(QStringLiteral("value"))) != *n) {
            s.rs->Edit();
            s.rs->SetValue(QStringLiteral("value"), *n);
            s.rs->Update();
            m_dcModified = true;
        }
        const QString hexPart = showHex ? QStringLiteral("  /  ") + modStringFct::g_toHex(*n) : QString();
        // This one alias is shown as a hundredth: 105 shows as "1.05". Others use the zero-run
        // format, and showHex appends the hex form.
        const QString shown = alias == QLatin1String("DC_SWINFO_BOOTLOADER_VERSION") ? QString::number(*n / 100.0)
                                                                                    : formatted(*n, format);
        addMessage(sprintf("      {*}{*}{*}", label, shown, hexPart));
    });
}

// Every failure here returns nullopt, and all but a non-numeric stored value are logged.
std::optional<QString> frmDcBuilder::specialNumber(const QString& db, const QString& alias, const QString& format) {
    OpenSet s;
    if (!openEntries(s, db, *this, "      No entry in dc-table")) return std::nullopt;
    const QString symbol = modGlobal::g_getSymbolName(alias);
    if (symbol.isEmpty()) {
        addMessage(sprintf("      Symbol {*} not found", alias));
        return std::nullopt;
    }
    s.rs->FindFirst(kByName, {symbol});
    if (s.rs->NoMatch()) {
        addMessage(sprintf("      {*}: Parameter not found in DC!", symbol));
        return std::nullopt;
    }
    const std::optional<qint32> n = dcNumber::whole32(s.rs->Value(QStringLiteral("value")));
    if (!n) return std::nullopt;
    return formatted(*n, format);
}

QString frmDcBuilder::getSpecialDcLongValue(const QString& alias, const QString& format) {
    QString text;
    // As with getSpecialDcStringValue, an empty result cannot be told apart from a failure.
    trap(kObject, "getSpecialDcLongValue", [&] { text = specialNumber(database(), alias, format).value_or(QString()); });
    return text;
}

// The result reflects only whether the CRC computation reported an error. An empty group or a
// missing CRC row is logged, but the call still returns true.
bool frmDcBuilder::buildCrc(const QString& db, int group, QString& label, qint32& crc, qint32& len) {
    bool ok = false;
    trap(kObject, "buildCrc", [&] {
        const QString symbol = groupCrc::symbolOf(group);
        if (label.isEmpty()) label = symbol + QStringLiteral(" = ");
        const groupCrc::Result r = groupCrc::compute(db, group);
        // The computation's error text is logged after the label, and crc and len stay as the
        // caller passed them.
        ok = r.error.isEmpty();
        if (ok)
            storeCrc(db, label, symbol, r, crc, len);
        else
            addMessage(sprintf("      {*}{*}", label, r.error));
    });
    return ok;
}

void frmDcBuilder::storeCrc(const QString& db, const QString& label, const QString& symbol, const groupCrc::Result& r,
                            qint32& crc, qint32& len) {
    // A group with no parameters stores nothing and leaves crc and len as they were.
    if (r.length == 0) {
        addMessage(sprintf("      {*}no parameters in this group!", label));
        return;
    }
    // The outputs are set before the store, so they hold the computed values even when the CRC row
    // is missing.
    crc = r.crc;
    len = r.length;
    // The length is right-justified to four places in the log, so 12 shows as "  12".
    if (groupCrc::store(db, symbol, r.crc))
        addMessage(sprintf("      {*}{*}  {*}", label, modStringFct::g_toHex(r.crc),
                           QString::number(r.length).rightJustified(4, QLatin1Char(' '))));
    else
        addMessage(sprintf("      {*}Parameter {*} not found in DC!", label, symbol));
}
