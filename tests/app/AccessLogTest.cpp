/*
 * Tests AccessLog, which reads the MCP access log into lines, and MCPSetup, which builds the
 * client configuration snippet and hand-off text and installs or prepares the helper program. Each
 * test works in its own temporary folder. The write helper stores bytes exactly as given.
 */
#include "app/core/AccessLog.h"

#include "TempDir.h"
#include "app/core/AppTexts.h"
#include "app/core/HelperInstall.h"

#include <QJsonDocument>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

void write(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(AccessLog, NewestFourHundredNonEmptyLinesInFileOrder)
{
    TempDir dir;
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(AccessLog::load(dir.path().string()).isEmpty()); // no file yet: nothing, no error

    std::string text;
    for (int i = 1; i <= 401; ++i)
        text += "[2024-05-01 08:00:00] claude 读取 妈妈 · line " + std::to_string(i) + "\n\n";
    write(dir / "mcp-access.log", text);
    const QStringList lines = AccessLog::load(dir.path().string());
    ASSERT_EQ(lines.size(), 400);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("line 2")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("line 401")));

    // A last line without a trailing newline still counts. Blank lines never count: 400 of them
    // plus "x" give one line.
    EXPECT_EQ(AccessLog::lines("a\nb").size(), 2);
    EXPECT_EQ(AccessLog::lines(std::string(400, '\n') + "x").size(), 1);
}

TEST(AccessLog, ABadByteIsOneReplacementCharacter)
{
    // 0xFF is not valid UTF-8. It becomes exactly one U+FFFD and the line is not split.
    const QStringList lines = AccessLog::lines("连接:claude\nbad \xff byte\nlast\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("连接:claude"));
    EXPECT_EQ(lines[1], QStringLiteral("bad \ufffd byte"));
    EXPECT_EQ(lines[2], QStringLiteral("last"));
}

TEST(MCPSetup, SnippetAndHandoffText)
{
    const std::string path = "/home/ann/.local/share/Cindervale/bin/cindervale-mcp";
    const QString snippet = MCPSetup::snippet(path);
    EXPECT_EQ(snippet.toStdString(), R"({
  "mcpServers": {
    "cindervale": {
      "args": [],
      "command": "/home/ann/.local/share/Cindervale/bin/cindervale-mcp"
    }
  }
})");
    // Slashes must not be JSON-escaped, and the snippet must parse as JSON.
    EXPECT_FALSE(snippet.contains(QStringLiteral("\\/")));
    EXPECT_FALSE(QJsonDocument::fromJson(snippet.toUtf8()).isNull());
    // The snippet names the installed copy in the data root's "bin".
    const QString installed = MCPSetup::snippet(HelperInstall::mcpPath());
    EXPECT_TRUE(installed.contains(QString::fromStdString(HelperInstall::mcpPath())));
    EXPECT_TRUE(installed.contains(QStringLiteral("/bin/cindervale-mcp\"")));

    // The forced language is cleared right after the call, so later tests see the environment's
    // language.
    AppTexts::forceLanguage(AppLanguage::en);
    const QString handoff = MCPSetup::handoffText(path);
    AppTexts::forceLanguage(std::nullopt);
    EXPECT_TRUE(handoff.contains(QString::fromStdString(path) + QStringLiteral("\n")));
    EXPECT_TRUE(handoff.contains(snippet));
    // The path must come before the snippet in the hand-off text.
    EXPECT_LT(handoff.indexOf(QString::fromStdString(path)), handoff.indexOf(snippet));
}

TEST(MCPSetup, InstallReportsAMissingOrFailedProgram)
{
    TempDir dir;
    const std::string target = (dir / "root/bin/cindervale-mcp").string();
    // With no shipped program, install returns this fixed message.
    EXPECT_EQ(MCPSetup::install(std::nullopt, target),
              QStringLiteral("找不到随 app 分发的 cindervale-mcp"));
    EXPECT_TRUE(MCPSetup::install((dir / "absent").string(), target).has_value());
    // Neither failed install creates the target.
    EXPECT_FALSE(std::filesystem::exists(target));

    // Nothing to start: the set-up is not ready, so nothing would be copied.
    EXPECT_FALSE(MCPSetup::prepare(std::nullopt, target).ready);

    // A small shell script stands in as the program to copy.
    write(dir / "mcp", "#!/bin/sh\n");
    const MCPSetup::Prepared installed = MCPSetup::prepare((dir / "mcp").string(), target);
    EXPECT_EQ(installed.error, std::nullopt);
    EXPECT_TRUE(installed.ready);
    // An earlier copy still serves when the shipped program has gone missing.
    const MCPSetup::Prepared earlier = MCPSetup::prepare(std::nullopt, target);
    EXPECT_TRUE(earlier.error.has_value());
    EXPECT_TRUE(earlier.ready);
}
