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
    Entry{"cards.cmp.fewDays", "只有 %1 天的记录，满 %2 天才比较",
          "Only %1 days of history; comparing needs %2"},
    Entry{"cards.cmp.flat", "持平", "about the same"},
    Entry{"cards.cmp.flatTip", "（变化不到 %1% 算持平）", " (changes under %1% count as the same)"},
    Entry{"cards.cmp.higher", "高 %1%", "%1% higher"},
    Entry{"cards.cmp.less", "少 %1 %2", "%1 %2 less"},
    Entry{"cards.cmp.lower", "低 %1%", "%1% lower"},
    Entry{"cards.cmp.mean", "较平常", "vs usual: "},
    Entry{"cards.cmp.more", "多 %1 %2", "%1 %2 more"},
    Entry{"cards.cmp.sameTime", "较往常此时", "vs usual by now: "},
    Entry{"cards.cmp.tip", "往常：%1 %2", "Usual: %1 %2"},
    Entry{"cards.count", "%1 项", "%1 metrics"},
    Entry{"cards.ecgNote", "分类来自手表，不是诊断", "Classified by the watch; not a diagnosis"},
    Entry{"cards.extra", "另有 %1 类目录之外的记录：%2", "%1 more kinds outside the catalog: %2"},
    Entry{"cards.lbl.avg", "平均", "Average"},
    Entry{"cards.lbl.event", "最近一次", "Last event"},
    Entry{"cards.lbl.lastDay", "最近一天", "Last day"},
    Entry{"cards.lbl.lastNight", "昨晚", "Last night"},
    Entry{"cards.lbl.latest", "最新", "Latest"},
    Entry{"cards.lbl.night", "%1 夜间", "Night of %1"},
    Entry{"cards.lbl.today", "今天", "Today"},
    Entry{"cards.never", "从没有数据的 %1 项：%2", "%1 never measured: %2"},
    Entry{"cards.older", "更早", "Older"},
    Entry{"cards.older.sub", "%1 项，点开查看", "%1 metrics, click to show"},
    Entry{"cards.older.subOpen", "%1 项，点击收起", "%1 metrics, click to hide"},
    Entry{"cards.range", "%1 范围 %2–%3，平均 %4", "%1 range %2–%3, mean %4"},
    Entry{"cards.recorded", "已记录", "Recorded"},
    Entry{"cards.ringsNote", "活动圆环按天存储，在详情里按天查看。",
          "Activity rings are stored per day; open them for the daily view."},
    Entry{"cards.sep", "、", ", "},
    Entry{"cards.today", "今天", "Today"},
    Entry{"cards.today.empty", "今天还没有新数据，上次同步在 %1",
          "Nothing new today yet; last sync %1"},
    Entry{"cards.today.emptyNoSync", "今天还没有新数据，手机还没有同步过",
          "Nothing new today; the phone has not synced yet"},
    Entry{"cards.unit.hours", "小时", "hr"},
    Entry{"cards.unit.minutes", "分钟", "min"},
    Entry{"cards.week", "本周", "This week"},
    Entry{"cards.yesterday", "昨天", "Yesterday"},
    Entry{"common.cancel", "取消", "Cancel"},
    Entry{"common.done", "完成", "Done"},
    Entry{"common.quit", "退出 Cindervale", "Quit Cindervale"},
    Entry{"home.allItems", "全部 %1 类", "All %1 types"},
    Entry{"home.daysAgo", "%1 天前", "%1 days ago"},
    Entry{"home.fresh", "最新", "Up to date"},
    Entry{"home.monthsAgo", "约 %1 个月前", "About %1 months ago"},
    Entry{"home.noData", "无数据", "No data"},
    Entry{"home.special.addHelp", "置顶到首页", "Pin to the home page"},
    Entry{"home.special.noCard", "这项指标还没有卡片，暂时不能置顶",
          "This metric has no card yet, so it cannot be pinned"},
    Entry{"home.special.removeHelp", "从首页取消置顶", "Unpin from the home page"},
    Entry{"home.special.title", "置顶指标", "Pinned metrics"},
    Entry{"home.special.unsupported", "这一项不能置顶", "This item cannot be pinned"},
    Entry{"home.stopped", "%1 起停更", "Stopped since %1"},
    Entry{"home.unknownTime", "时间未知", "Time unknown"},
    Entry{"md.about", "说明", "About"},
    Entry{"md.absentNote", "未戴表的 %1 天不计", "Left out, watch not worn: %1 d"},
    Entry{"md.agg.count", "每天的条数", "Entries per day"},
    Entry{"md.agg.duration", "每天的总时长", "Total duration per day"},
    Entry{"md.agg.ecg", "每次心电图记录", "Each ECG recording"},
    Entry{"md.agg.energyDB", "每天按声能平均的分贝", "Daily level averaged as sound energy"},
    Entry{"md.agg.mean", "每天的平均值，另有高低范围", "Daily mean, with its low and high"},
    Entry{"md.agg.rings", "每天的活动圆环和目标", "Daily activity rings and goals"},
    Entry{"md.agg.routes", "每天的路线和距离", "Routes and distance per day"},
    Entry{"md.agg.sleep", "每晚的睡眠时长，按阶段", "Sleep per night, by stage"},
    Entry{"md.agg.stood", "每天有站立的小时数", "Hours with standing per day"},
    Entry{"md.agg.sum", "每天的总和，多个来源取最大的一个",
          "Daily total, from the source with the most"},
    Entry{"md.agg.workouts", "每天的训练分钟数，按类型", "Workout minutes per day, by type"},
    Entry{"md.band", "范围 %1–%2", "Range %1–%2"},
    Entry{"md.bucketDays", "共 %1 天", "%1 days"},
    Entry{"md.bucketValid", "有效 %1 天", "%1 valid days"},
    Entry{"md.coverage", "共 %1 天，%2 至 %3", "%1 days, %2 to %3"},
    Entry{"md.ecgDur", "%1 秒", "%1 s"},
    Entry{"md.empty", "这段时间没有数据", "No data in this range"},
    Entry{"md.emptyAll", "还没有这项数据", "No data for this metric yet"},
    Entry{"md.events.count", "共 %1 条", "%1 entries"},
    Entry{"md.goal", "目标 %1", "Goal %1"},
    Entry{"md.gran.day", "按天", "By day"},
    Entry{"md.gran.month", "按月平均", "Monthly average"},
    Entry{"md.gran.monthSum", "按月合计", "Monthly total"},
    Entry{"md.gran.week", "按周平均", "Weekly average"},
    Entry{"md.gran.weekSum", "按周合计", "Weekly total"},
    Entry{"md.lastAt", "最近一次在 %1，查看全部", "Last on %1: show all"},
    Entry{"md.legend.absent", "未戴表", "Watch not worn"},
    Entry{"md.legend.band", "高低范围", "Low to high"},
    Entry{"md.legend.daily", "每天", "Daily"},
    Entry{"md.legend.goal", "目标", "Goal"},
    Entry{"md.legend.ma7", "7 天平均", "7-day average"},
    Entry{"md.legend.mean", "平均", "Mean"},
    Entry{"md.legend.partial", "数据过少", "Too little data"},
    Entry{"md.legend.partialWear", "戴表不足", "Partial wear"},
    Entry{"md.loading", "正在载入…", "Loading…"},
    Entry{"md.openHelp", "点按查看历史", "Click to see the history"},
    Entry{"md.partialNote", "数据过少的 %1 天不计", "Left out, too little data: %1 d"},
    Entry{"md.partialTip", "只有 %1 个小时有数据（平常 %2 个小时），不计入统计",
          "Data in only %1 hours (usually %2); left out of the statistics"},
    Entry{"md.partialWearNote", "戴表不足的 %1 天不计", "Left out, partial wear: %1 d"},
    Entry{"md.range.30", "30 天", "30 days"},
    Entry{"md.range.365", "1 年", "1 year"},
    Entry{"md.range.90", "90 天", "90 days"},
    Entry{"md.range.all", "全部", "All"},
    Entry{"md.sleep.napSummary", "小睡 %1 次，平均 %2 小时", "%1 naps, %2 hr on average"},
    Entry{"md.stat.avg", "平均", "Average"},
    Entry{"md.stat.dailyAvg", "日均", "Daily average"},
    Entry{"md.stat.days", "天数", "Days"},
    Entry{"md.stat.goalDays", "达标天数", "Days at goal"},
    Entry{"md.stat.goalOf", "共 %1 天有目标", "of %1 days with a goal"},
    Entry{"md.stat.max", "最高", "Highest"},
    Entry{"md.stat.min", "最低", "Lowest"},
    Entry{"md.stat.validDays", "有效天数", "Valid days"},
    Entry{"md.statsNote", "统计不含今天", "Statistics leave out today"},
    Entry{"md.tip.absent", "只戴了 %1 个小时，不计入统计",
          "Watch worn only %1 hours; left out of the statistics"},
    Entry{"md.tip.noWear", "这天没有戴表，不计入统计",
          "Watch not worn this day; left out of the statistics"},
    Entry{"md.tip.partial", "只戴了 %1 个小时（%2 点到 %3 点），不计入统计",
          "Watch worn only %1 hours (%2:00 to %3:00); left out of the statistics"},
    Entry{"md.tip.thinMonth", "这个月只有 %1 天有效", "Only %1 valid days this month"},
    Entry{"md.tip.thinWeek", "这周只有 %1 天有效", "Only %1 valid days this week"},
    Entry{"md.today", "今天，还没结束", "Today, not over yet"},
    Entry{"md.trend", "趋势", "Trend"},
    Entry{"md.weekOf", "%1 这一周", "Week of %1"},
    Entry{"md.wo.elliptical", "椭圆机", "Elliptical"},
    Entry{"md.wo.other", "其他", "Other"},
    Entry{"md.wo.run", "跑步", "Running"},
    Entry{"md.wo.walk", "步行", "Walking"},
    Entry{"members.del.importing", "正在给「%1」导入文件，导入完成或取消后才能删除",
          "An import for %1 is running; delete after it finishes or is cancelled"},
    Entry{"members.del.syncing", "「%1」的手机正在同步，同步结束后才能删除",
          "%1's phone is syncing; delete after the sync ends"},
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
    Entry{"time.days", "%1 天前", "%1 d ago"},
    Entry{"time.hours", "%1 小时前", "%1 h ago"},
    Entry{"time.justnow", "刚刚", "just now"},
    Entry{"time.minutes", "%1 分钟前", "%1 min ago"},
    Entry{"win.tab.aiLog", "AI 访问记录", "AI access log"},
    Entry{"win.tab.data", "数据", "Data"},
    Entry{"win.tab.medical", "体检", "Check-ups"},
    Entry{"win.tab.sessions", "同步记录", "Sync log"},
    Entry{"win.tab.workouts", "训练", "Workouts"},
    Entry{"win.title", "Cindervale", "Cindervale"},
    Entry{"—", "—", "—"},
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
