/*
 * Reads the MCP access log in the data root into display lines, and builds what an AI client needs
 * to start the shipped MCP server: a JSON configuration snippet, a hand-off text around it, and an
 * install step. prepare runs the install and then checks the target path on its own, so readiness
 * does not depend on whether this particular install succeeded.
 */
#include "app/core/AccessLog.h"

#include "app/core/AppTexts.h"
#include "app/core/HelperInstall.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"

#include <QFile>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace cindervale
{

namespace AccessLog
{

std::string path(const std::string &dataRoot)
{
    return (std::filesystem::path(dataRoot) / "mcp-access.log").string();
}

QStringList lines(std::string_view bytes)
{
    // Decoding replaces each ill-formed sequence on its own, so one bad byte never empties the
    // list.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Only '\n' splits, so a file with CRLF endings keeps a trailing '\r' on each line.
    QStringList out = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (out.size() > static_cast<qsizetype>(maxLines))
        out.erase(out.begin(), out.end() - static_cast<qsizetype>(maxLines));
    return out;
}

QStringList load(const std::string &dataRoot)
{
    QFile file(QString::fromStdString(path(dataRoot)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return lines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace AccessLog

namespace MCPSetup
{

QString snippet(const std::string &mcpPath)
{
    nlohmann::json server = nlohmann::json::object();
    server["args"] = nlohmann::json::array();
    server["command"] = mcpPath;
    nlohmann::json top = nlohmann::json::object();
    top["mcpServers"]["cindervale"] = server;
    // nlohmann keeps keys sorted and never escapes "/"; a path that is not UTF-8 is repaired.
    return QString::fromStdString(
        top.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString handoffText(const std::string &mcpPath)
{
    return AppTexts::text("mcp.handoff", {QString::fromStdString(mcpPath), snippet(mcpPath)});
}

std::optional<QString> install(const std::optional<std::string> &bundled,
                               const std::string &mcpPath)
{
    if (!bundled)
        return QStringLiteral("找不到随 app 分发的 cindervale-mcp");
    try {
        HelperInstall::install(*bundled, mcpPath);
        return std::nullopt;
    } catch (const ReceiverError &error) {
        // Only ReceiverError is turned into text; any other exception leaves this function.
        return QString::fromStdString(error.message());
    }
}

Prepared prepare(const std::optional<std::string> &bundled, const std::string &mcpPath)
{
    Prepared out;
    out.error = install(bundled, mcpPath);
    // Checked after the install whatever its outcome, so an executable left by an earlier install
    // still counts as ready.
    out.ready = process::isExecutable(mcpPath);
    return out;
}

} // namespace MCPSetup

} // namespace cindervale
