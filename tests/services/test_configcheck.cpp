// The start-up check of the configuration database on what a site's database may hold:
// every value the program reads right passes; what it would read wrong is named.
#include "cfgtestdb.h"
#include "services/configcheck.h"
#include "testsupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

const QStringList kTables = {
    "CREATE TABLE miscellaneous (item TEXT COLLATE NOCASE, value TEXT COLLATE NOCASE)",
    "CREATE TABLE messages (MessageID INTEGER, MessageText TEXT, VEDR_Text TEXT, DARVO_Text TEXT, okButton BOOLEAN)",
    "CREATE TABLE loadFiles (module TEXT, fileType TEXT, section INTEGER, fileName TEXT)",
    "INSERT INTO miscellaneous VALUES ('numRequiredCylinders', '3')",
    "INSERT INTO messages (MessageID, MessageText, okButton) VALUES (1, 'Start', -1)",
    "INSERT INTO loadFiles VALUES ('PXM', 'OUT', 6, 'appl.S19')",
};

QString problemAfter(const QString& dir, const QStringList& changes) {
    const QString path = QDir(dir).filePath(QStringLiteral("pxmloader-Config.mdb"));
    QFile::remove(path);
    cfgtest::makeDb(path, kTables + changes);
    return configCheck::problem(path);
}

}  // namespace

TEST(ConfigCheck, EveryValueTheProgramReadsRightPasses) {
    QTemporaryDir dir;
    const QStringList passing[] = {
        {},
        // Truth values as the database programs store them, and an empty one (false).
        {"INSERT INTO messages (MessageID, okButton) VALUES (2, 0), (3, 1), (4, NULL), (5, '1'), (6, ' -1 '), (7, 2.0)"},
        // The 32-bit ids at both ends, a whole number stored as a real or as text.
        {"INSERT INTO messages (MessageID) VALUES (2147483647), (-2147483648), (8.0), (' 9 ')"},
        {"INSERT INTO loadFiles VALUES ('PXM', 'OUT', '4', 'dc.S19'), ('PXM', 'OUT', 3.0, NULL), ('QTM', NULL, 2, 'x')"},
        // Values of any kind but binary read as text; an empty one as an empty text.
        {"CREATE TABLE m2 (item TEXT, value)", "INSERT INTO m2 VALUES ('a', 5), ('b', 2.5), ('c', NULL), ('d', '')",
         "DROP TABLE miscellaneous", "ALTER TABLE m2 RENAME TO miscellaneous"},
        // A view serves as the table; names are matched without regard to case.
        {"ALTER TABLE loadFiles RENAME TO lf", "CREATE VIEW LOADFILES AS SELECT * FROM lf"},
        {"ALTER TABLE messages RENAME TO m3", "ALTER TABLE m3 RENAME TO MESSAGES"},
        // Ids and truth values in text columns, as a converted database keeps them: the id as
        // its digits (found by the number), the truth value empty, or a whole number.
        {"DROP TABLE messages", "CREATE TABLE messages (MessageID TEXT, MessageText TEXT, okButton TEXT)",
         "INSERT INTO messages VALUES ('1', 'Start', ''), ('2', 'b', NULL), ('-3', 'c', ' -1 '), ('4', 'd', '0'), ('5', 'e', 1)"},
        {"DROP TABLE messages", "CREATE TABLE messages (MessageID, MessageText, okButton)",
         "INSERT INTO messages VALUES (1, 'Start', ''), (2.0, 'b', 1), (-2147483648, 'c', 0)"},
        {"ALTER TABLE messages RENAME TO m4", "CREATE VIEW messages AS SELECT MessageID, MessageText, '' AS okButton FROM m4"},
        // A text column the program does not read may hold anything.
        {"UPDATE messages SET VEDR_Text = x'00FF'"},
    };
    for (const QStringList& changes : passing) EXPECT_EQ(problemAfter(dir.path(), changes), QString()) << changes.join("; ").toStdString();
}

TEST(ConfigCheck, WhatTheProgramWouldReadWrongIsNamed) {
    QTemporaryDir dir;
    const struct {
        QStringList changes;
        const char* named;
    } cases[] = {
        {{"UPDATE messages SET MessageID = -2147483649"}, "table messages, row of text 'Start': column MessageID holds '-2147483649', no whole number"},
        {{"UPDATE messages SET MessageID = 2.5"}, "table messages, row of text 'Start': column MessageID holds '2.5', no whole number"},
        {{"UPDATE messages SET MessageID = NULL"}, "table messages, row of text 'Start': column MessageID holds '', no whole number"},
        {{"UPDATE messages SET okButton = 'True'"}, "table messages, row of text 'Start': column okButton holds 'True', no truth value"},
        {{"UPDATE messages SET okButton = x'01'"}, "table messages, row of text 'Start': column okButton holds X'01', no truth value"},
        {{"UPDATE messages SET okButton = 0.5"}, "table messages, row of text 'Start': column okButton holds '0.5', no truth value"},
        // A text id the look-up's "MessageID=1" does not find: the program's own text would
        // stand in place of the message.
        {{"DROP TABLE messages", "CREATE TABLE messages (MessageID TEXT, MessageText TEXT, okButton TEXT)",
          "INSERT INTO messages VALUES ('01', 'Start', '')"},
         "table messages, row of text 'Start': column MessageID holds '01', which the look-up of number 1 does not find"},
        {{"DROP TABLE messages", "CREATE TABLE messages (MessageID TEXT, MessageText TEXT, okButton TEXT)",
          "INSERT INTO messages VALUES ('2', 'Two', ''), ('+1', 'Start', '')"},
         "table messages, row of text 'Start': column MessageID holds '+1', which the look-up of number 1 does not find"},
        {{"DROP TABLE messages", "CREATE TABLE messages (MessageID, MessageText, okButton)",
          "INSERT INTO messages VALUES ('1', 'Start', '')"},
         "table messages, row of text 'Start': column MessageID holds '1', which the look-up of number 1 does not find"},
        {{"ALTER TABLE messages RENAME TO m4", "CREATE VIEW messages AS SELECT ' 1 ' AS MessageID, MessageText, okButton FROM m4"},
         "table messages, row of text 'Start': column MessageID holds ' 1 ', which the look-up of number 1 does not find"},
        {{"DROP TABLE messages", "CREATE TABLE messages (MessageID TEXT, MessageText TEXT, okButton TEXT)",
          "INSERT INTO messages VALUES ('1', 'Start', ' ')"},
         "table messages, row of text 'Start': column okButton holds ' ', no truth value"},
        {{"UPDATE loadFiles SET section = x'36'"}, "table loadFiles, row of file 'appl.S19': column section holds X'36', no whole number"},
        {{"UPDATE miscellaneous SET value = zeroblob(20)"},
         "table miscellaneous, row of item 'numRequiredCylinders': column value holds X'00000000000000000000000000000000'..., no text"},
        {{"DROP TABLE miscellaneous"}, "table miscellaneous is missing"},
        {{"DROP TABLE loadFiles", "CREATE VIEW loadFile AS SELECT 1"}, "table loadFiles is missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(problemAfter(dir.path(), c.changes), c.named) << c.changes.join("; ").toStdString();
}
