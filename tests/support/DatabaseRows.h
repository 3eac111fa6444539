#pragma once

#include "store/Sqlite.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace cindervale::test
{

// Every row of every table, each as one exact text (numbers that read back to the same double,
// texts quoted), sorted per table: two databases with equal results hold the same rows. With
// `withRowid`, rowid tables show their rowids too.
inline std::map<std::string, std::vector<std::string>> everyRow(sqlite::Db &db,
                                                                bool withRowid = false)
{
    std::vector<std::pair<std::string, bool>> tables;
    {
        sqlite::Stmt list(db, "SELECT name, sql LIKE '%WITHOUT ROWID%' FROM sqlite_master WHERE "
                              "type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (list.step())
            tables.emplace_back(std::string(list.text(0)), list.integer(1) != 0);
    }
    std::map<std::string, std::vector<std::string>> out;
    for (const auto &[table, withoutRowid] : tables) {
        const bool rowid = withRowid && !withoutRowid;
        sqlite::Stmt rows(db, std::string("SELECT ") + (rowid ? "rowid, " : "") + "* FROM \"" +
                                  table + "\"");
        std::vector<std::string> &texts = out[table];
        while (rows.step()) {
            std::string row;
            for (int c = 0; c < rows.columnCount(); ++c) {
                if (c > 0)
                    row += " | ";
                switch (rows.columnType(c)) {
                case SQLITE_NULL:
                    row += "NULL";
                    break;
                case SQLITE_INTEGER:
                    row += std::to_string(rows.integer(c));
                    break;
                case SQLITE_FLOAT: {
                    char buffer[32];
                    auto end = std::to_chars(buffer, buffer + sizeof buffer, rows.real(c)).ptr;
                    row.append(buffer, end).append("r");
                    break;
                }
                default:
                    row.append("'").append(rows.text(c)).append("'");
                }
            }
            texts.push_back(std::move(row));
        }
        std::sort(texts.begin(), texts.end());
    }
    return out;
}

} // namespace cindervale::test
