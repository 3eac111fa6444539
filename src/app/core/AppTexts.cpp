#include "app/core/AppTexts.h"

#include <QLocale>
#include <algorithm>
#include <array>

namespace cindervale::AppTexts
{

namespace
{

struct Entry
{
    std::string_view key;
    const char *zh;
    const char *en;
};

// One table for both languages, sorted by key (checked on first use).
constexpr std::array entries{
    Entry{"about.menu", "关于 Cindervale", "About Cindervale"},
    Entry{"common.cancel", "取消", "Cancel"},
    Entry{"common.quit", "退出 Cindervale", "Quit Cindervale"},
    Entry{"home.allItems", "全部 %1 类", "All %1 types"},
    Entry{"home.daysAgo", "%1 天前", "%1 days ago"},
    Entry{"home.fresh", "最新", "Up to date"},
    Entry{"home.monthsAgo", "约 %1 个月前", "About %1 months ago"},
    Entry{"home.noData", "无数据", "No data"},
    Entry{"home.stopped", "%1 起停更", "Stopped since %1"},
    Entry{"home.unknownTime", "时间未知", "Time unknown"},
    Entry{"menu.app", "Cindervale", "Cindervale"},
    Entry{"pair.title", "配对手机", "Pair a phone"},
    Entry{"pane.comingLater", "这一页会在后续版本中完成。",
          "This page arrives in a later version."},
    Entry{"pane.data",
          "所选成员的健康数据概览：正在进行的同步、总数、补传历史、置顶指标、数据项和设备。",
          "The selected member's health overview: live sync, totals, history back-fill, pinned "
          "metrics, data items and devices."},
    Entry{"pane.log", "AI 助手通过 MCP 读取数据的访问记录，以及接入 AI 客户端的设置。",
          "What AI assistants read through MCP, newest first, and how to connect an AI client."},
    Entry{"pane.medical", "所选成员的体检记录和指标。", "The selected member's check-up records."},
    Entry{"pane.pair", "用配对链接的二维码和六位数字码，把家人的手机连接到这台电脑。",
          "Connect a family member's phone to this computer with the pairing QR code and the "
          "six-digit code."},
    Entry{"pane.sessions", "所选成员每次同步传来的数据，按时间倒序。",
          "Every sync of the selected member, newest first, with what it brought."},
    Entry{"pane.workouts", "所选成员的训练列表，可按时间、类型和室内外筛选。",
          "The selected member's workouts, filtered by period, activity and environment."},
    Entry{"service.install", "安装为后台服务", "Install as service"},
    Entry{"service.notRunning.body",
          "手机的数据暂时传不进来。可以只启动这一次，或安装为登录后自动运行的服务。",
          "Phones cannot send data right now. Start it once, or install it to run at login."},
    Entry{"service.notRunning.title", "接收服务没有运行", "The receiver is not running"},
    Entry{"service.running", "接收服务正在运行", "The receiver is running"},
    Entry{"service.startFailed", "没能启动：%1", "Could not start it: %1"},
    Entry{"service.startOnce", "启动一次", "Start once"},
    Entry{"sidebar.addFamily", "添加家庭成员", "Add family member"},
    Entry{"sidebar.machine", "本机", "This computer"},
    Entry{"win.tab.aiLog", "AI 访问记录", "AI access log"},
    Entry{"win.tab.data", "数据", "Data"},
    Entry{"win.tab.medical", "体检", "Check-ups"},
    Entry{"win.tab.sessions", "同步记录", "Sync log"},
    Entry{"win.tab.workouts", "训练", "Workouts"},
    Entry{"win.title", "Cindervale", "Cindervale"},
};

std::optional<AppLanguage> g_forced;

const Entry *find(std::string_view key)
{
    static const bool sorted =
        std::is_sorted(entries.begin(), entries.end(),
                       [](const Entry &a, const Entry &b) { return a.key < b.key; });
    if (!sorted) // a table out of order still answers, only slower
        for (const Entry &entry : entries)
            if (entry.key == key)
                return &entry;
    auto it =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const Entry &entry, std::string_view k) { return entry.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

} // namespace

AppLanguage language()
{
    if (g_forced)
        return *g_forced;
    std::vector<std::string> system;
    for (const QString &code : QLocale::system().uiLanguages())
        system.push_back(code.toStdString());
    return AppLanguage::resolve({}, {}, system);
}

bool isChinese()
{
    return language() == AppLanguage::zh;
}

void forceLanguage(std::optional<AppLanguage> forced)
{
    g_forced = forced;
}

QString text(std::string_view key, AppLanguage lang)
{
    if (const Entry *entry = find(key))
        return QString::fromUtf8(lang == AppLanguage::zh ? entry->zh : entry->en);
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString text(std::string_view key)
{
    return text(key, language());
}

QString text(std::string_view key, const QStringList &args)
{
    return fill(text(key), args);
}

QString fill(const QString &pattern, const QStringList &args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
            pattern[i + 1] <= u'9') {
            const qsizetype index = pattern[i + 1].unicode() - u'1';
            if (index < args.size()) {
                out += args[index];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool has(std::string_view key)
{
    return find(key) != nullptr;
}

} // namespace cindervale::AppTexts
