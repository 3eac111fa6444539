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
    Entry{"Cindervale", "Cindervale", "Cindervale"},
    Entry{"about.checkFailed", "检查失败，请稍后再试。", "The check failed. Try again later."},
    Entry{"about.checkUpdate", "检查更新", "Check for Updates"},
    Entry{"about.checkUpdateMenu", "检查更新…", "Check for Updates…"},
    Entry{"about.menu", "关于 Cindervale", "About Cindervale"},
    Entry{"about.privacy", "隐私", "Privacy"},
    Entry{"about.upToDate", "已是最新版本。", "You're up to date."},
    Entry{"about.version", "版本 %1（%2）", "Version %1 (%2)"},
    Entry{"about.website", "网站", "Website"},
    Entry{"an.mcp.body",
          "让 Claude 等 AI "
          "助手在本机只读地查询家人的健康数据。数据不离开这台电脑，每次读取都记在下面。",
          "Let AI assistants such as Claude read the family's health data on this computer, "
          "read-only. Nothing leaves the computer, and every read is listed below."},
    Entry{"an.mcp.copy", "复制设置", "Copy set-up"},
    Entry{"an.mcp.how",
          "把复制的内容粘贴给 AI 客户端，或粘贴到它的 MCP 配置文件里，然后重启客户端。",
          "Paste what you copied into your AI client, or into its MCP configuration file, then "
          "restart the client."},
    Entry{"an.mcp.noClient", "还没有 AI 客户端？看看可以用哪些",
          "No AI client yet? See which ones work"},
    Entry{"an.mcp.show", "显示设置内容", "Show the set-up"},
    Entry{"an.mcp.title", "接入 AI 助手（MCP）", "Connect an AI assistant (MCP)"},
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
    Entry{"common.copied", "已复制", "Copied"},
    Entry{"common.done", "完成", "Done"},
    Entry{"common.quit", "退出 Cindervale", "Quit Cindervale"},
    Entry{"common.refresh", "刷新", "Refresh"},
    Entry{"del.confirm", "删除", "Delete"},
    Entry{"del.devices", "设备", "Devices"},
    Entry{"del.devicesN", "%1 台", "%1"},
    Entry{"del.range", "时间范围", "Range"},
    Entry{"del.records", "记录", "Records"},
    Entry{"del.size", "大小", "Size"},
    Entry{"del.title", "删除“%1”？", "Delete “%1”?"},
    Entry{"del.typeName", "输入“%1”以确认：", "Type “%1” to confirm:"},
    Entry{"del.until", "截至 %1", "Until %1"},
    Entry{"del.what1", "数据移到废纸篓，%1 天内可以恢复。",
          "The data moves to the trash and can be restored for %1 days."},
    Entry{"del.what2", "这个成员的手机会解除配对，不再上传。",
          "The member's phones are unpaired and stop uploading."},
    Entry{"del.what3", "%1 天后自动彻底删除。", "After %1 days it is erased for good."},
    Entry{"home.allItems", "全部 %1 类", "All %1 types"},
    Entry{"home.daysAgo", "%1 天前", "%1 days ago"},
    Entry{"home.fresh", "最新", "Up to date"},
    Entry{"home.monthsAgo", "约 %1 个月前", "About %1 months ago"},
    Entry{"home.nItems", "%1 类", "%1 types"},
    Entry{"home.noData", "无数据", "No data"},
    Entry{"home.noSync", "还没有同步记录。", "No syncs yet."},
    Entry{"home.sess.ecg", "心电图 %1", "%1 ECG"},
    Entry{"home.sess.new", "新增 %1 条", "%1 new"},
    Entry{"home.sess.routes", "路线 %1", "%1 routes"},
    Entry{"home.sess.sum", "活动总结 %1", "%1 activity days"},
    Entry{"home.sess.wo", "训练 %1", "%1 workouts"},
    Entry{"home.sessions.note", "每次同步或导入带来的数据，最新的在最上面。",
          "What each sync or import brought, newest first."},
    Entry{"home.source.zip", "导入", "Import"},
    Entry{"home.special.addHelp", "置顶到首页", "Pin to the home page"},
    Entry{"home.special.noCard", "这项指标还没有卡片，暂时不能置顶",
          "This metric has no card yet, so it cannot be pinned"},
    Entry{"home.special.removeHelp", "从首页取消置顶", "Unpin from the home page"},
    Entry{"home.special.title", "置顶指标", "Pinned metrics"},
    Entry{"home.special.unsupported", "这一项不能置顶", "This item cannot be pinned"},
    Entry{"home.stopped", "%1 起停更", "Stopped since %1"},
    Entry{"home.unknownTime", "时间未知", "Time unknown"},
    Entry{"imp.browse", "选择文件…", "Choose File…"},
    Entry{"imp.cancel", "停止导入", "Stop Import"},
    Entry{"imp.cancelled", "导入已停止", "Import stopped"},
    Entry{"imp.cancelled.body", "已写入的数据保留，可以随时重新导入，重复的记录会自动跳过。",
          "What was written stays; import again at any time and duplicates are skipped."},
    Entry{"imp.done.dup", "另有 %1 条已存在", "%1 were already there"},
    Entry{"imp.done.ecg", "心电图", "ECG"},
    Entry{"imp.done.next", "数据已经可以在“数据”页查看。", "The data is now on the Data page."},
    Entry{"imp.done.records", "记录", "Records"},
    Entry{"imp.done.rings", "活动圆环", "Activity rings"},
    Entry{"imp.done.routes", "轨迹", "Routes"},
    Entry{"imp.done.title", "导入完成，用时 %1 分 %2 秒", "Import finished in %1 min %2 s"},
    Entry{"imp.done.workouts", "训练", "Workouts"},
    Entry{"imp.downloadsHint", "导出的文件通常在“下载”文件夹，名为“导出.zip”或 export.zip。",
          "The export usually lies in Downloads as export.zip."},
    Entry{"imp.drop", "把导出的 zip 文件拖到这里", "Drop the exported zip file here"},
    Entry{"imp.failed", "导入失败", "Import failed"},
    Entry{"imp.hide", "在后台继续", "Continue in Background"},
    Entry{"imp.howto.1", "1. 在 iPhone 上打开“健康”App，点右上角的头像。",
          "1. On the iPhone, open Health and tap your picture at the top right."},
    Entry{"imp.howto.2", "2. 滑到底部，点“导出所有健康数据”。",
          "2. Scroll down and tap Export All Health Data."},
    Entry{"imp.howto.3", "3. 用隔空投送或“文件”把 zip 发到这台电脑。",
          "3. Send the zip to this computer with AirDrop or Files."},
    Entry{"imp.howto.note", "导出可能需要几分钟；文件只在本机处理。",
          "Exporting can take a few minutes; the file is processed on this computer only."},
    Entry{"imp.howto.title", "如何导出", "How to export"},
    Entry{"imp.id.confirm", "我确认这是同一个人的数据，仍要导入",
          "I confirm this is the same person's data; import anyway"},
    Entry{"imp.id.empty", "新成员", "New member"},
    Entry{"imp.id.match", "是 %1 的数据", "%1's data"},
    Entry{"imp.id.matchBody", "数据来源与这个成员已有的设备一致：%1。",
          "The sources match this member's devices: %1."},
    Entry{"imp.id.mismatch", "可能不是同一人", "May be someone else"},
    Entry{"imp.id.mismatchBody",
          "导出里的来源（%1）和 %2 已有的设备（%3）对不上，可能是另一个人的数据。",
          "The export's sources (%1) match none of %2's devices (%3); it may be another person's "
          "data."},
    Entry{"imp.inspecting", "正在读取…", "Reading…"},
    Entry{"imp.panel", "选择“健康”App 导出的 zip 文件",
          "Choose the zip file exported by the Health app"},
    Entry{"imp.pv.approx", "约 %1 条", "About %1"},
    Entry{"imp.pv.dedup", "重复的记录会自动跳过，可以放心重复导入。",
          "Records already stored are skipped, so importing twice is safe."},
    Entry{"imp.pv.disk", "可用空间", "Free space"},
    Entry{"imp.pv.ecg", "心电图", "ECG files"},
    Entry{"imp.pv.estNote", "按文件大小估算", "estimated from the size"},
    Entry{"imp.pv.exported", "导出时间", "Exported"},
    Entry{"imp.pv.minutes", "约 %1 分钟", "About %1 min"},
    Entry{"imp.pv.other", "换一个文件", "Other File"},
    Entry{"imp.pv.profile", "姓名", "Name"},
    Entry{"imp.pv.profileNote", "来自心电图文件", "from the ECG files"},
    Entry{"imp.pv.records", "记录", "Records"},
    Entry{"imp.pv.routes", "轨迹", "Routes"},
    Entry{"imp.pv.time", "预计用时", "Time"},
    Entry{"imp.pv.withRoutes", "同时导入 %1 条训练轨迹", "Also import %1 workout routes"},
    Entry{"imp.running.bg", "关闭这个窗口不会停止导入。",
          "Closing this window does not stop the import."},
    Entry{"imp.running.line", "已读 %1 条，新增 %2 条 · %3", "Read %1, new %2 · %3"},
    Entry{"imp.sizes", "压缩 %1 · 解压后 %2", "zip %1 · XML %2"},
    Entry{"imp.stage.done", "完成", "Done"},
    Entry{"imp.stage.ecg", "心电图", "ECG"},
    Entry{"imp.stage.now", "进行中", "Now"},
    Entry{"imp.stage.reading", "读取中", "Reading"},
    Entry{"imp.stage.records", "健康记录", "Health records"},
    Entry{"imp.stage.routes", "训练轨迹", "Workout routes"},
    Entry{"imp.stage.wait", "等待", "Waiting"},
    Entry{"imp.staging", "正在复制到数据文件夹… %1%", "Copying into the data folder… %1%"},
    Entry{"imp.start", "开始导入", "Start Import"},
    Entry{"imp.starting", "正在开始…", "Starting…"},
    Entry{"imp.title", "导入到 %1", "Import into %1"},
    Entry{"log.empty", "还没有 AI 助手读取过数据。", "No AI assistant has read any data yet."},
    Entry{"log.note", "最新的 400 条，最新的在最上面。", "The newest 400 entries, newest first."},
    Entry{"log.section", "访问记录", "Access log"},
    Entry{"mcp.handoff",
          "请把 Cindervale 的 MCP 服务器加到你的 MCP 配置里。程序在：\n%1\n\n配置：\n%2\n",
          "Please add the Cindervale MCP server to your MCP configuration. The program is "
          "at:\n%1\n\nConfiguration:\n%2\n"},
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
    Entry{"members.connectPhone", "连接另一部手机", "Connect another phone"},
    Entry{"members.del.importing", "正在给「%1」导入文件，导入完成或取消后才能删除",
          "An import for %1 is running; delete after it finishes or is cancelled"},
    Entry{"members.del.syncing", "「%1」的手机正在同步，同步结束后才能删除",
          "%1's phone is syncing; delete after the sync ends"},
    Entry{"members.delete", "删除成员", "Delete member"},
    Entry{"members.lockedImportBody", "正在导入，导入结束前不能切换成员。",
          "An import is running; members can be switched when it ends."},
    Entry{"members.pairFirst", "配对第一部手机", "Pair the first phone"},
    Entry{"members.rename", "重命名", "Rename"},
    Entry{"members.renamePrompt", "名字", "Name"},
    Entry{"members.syncing", "正在同步", "Syncing"},
    Entry{"menu.app", "Cindervale", "Cindervale"},
    Entry{"menu.lastSync", "%1同步", "synced %1"},
    Entry{"menu.neverSync", "尚未同步", "never synced"},
    Entry{"menu.noMembers", "配对第一台手机…", "Pair the first phone…"},
    Entry{"menu.openData", "打开数据窗口", "Open Data Window"},
    Entry{"menu.serviceDown", "接收服务没有运行", "The receiver is not running"},
    Entry{"menu.serviceStart", "启动接收服务", "Start the Receiver"},
    Entry{"page.memberTitle", "%1 · %2", "%1 · %2"},
    Entry{"pair.code", "配对码：%1", "Pairing code: %1"},
    Entry{"pair.firewall", "如果一直连不上，请检查防火墙是否允许 Cindervale 接收局域网连接。",
          "If it never connects, check that the firewall lets Cindervale accept local network "
          "connections."},
    Entry{"pair.forMember", "为 %1 连接另一部手机", "Another phone for %1"},
    Entry{"pair.newMember", "新的家庭成员", "A new family member"},
    Entry{"pair.onePerson", "一部手机只属于一个人；每位家人用自己的手机配对。",
          "One phone belongs to one person; each family member pairs their own phone."},
    Entry{"pair.privacy", "数据加密传输，只保存在这台电脑上。",
          "Data travels encrypted and stays on this computer."},
    Entry{"pair.qrHint", "用手机上的 Cindervale 扫描二维码，或输入配对码。",
          "Scan the code with Cindervale on the phone, or type the pairing code."},
    Entry{"pair.requiresBoth", "手机和电脑需要同时打开 Cindervale。",
          "Cindervale must be open on both the phone and this computer."},
    Entry{"pair.samewifi", "手机和电脑需要连接同一个 Wi-Fi。",
          "The phone and this computer must be on the same Wi-Fi."},
    Entry{"pair.subtitle", "用家人的手机扫描二维码，把他们加入这台电脑。",
          "Scan the code with a family member's phone to add them to this computer."},
    Entry{"pair.subtitleFirst", "先在手机上装好 Cindervale，然后扫描二维码完成配对。",
          "Install Cindervale on the phone first, then scan the code to pair."},
    Entry{"pair.title", "配对手机", "Pair a phone"},
    Entry{"pair.waiting", "等待手机连接…", "Waiting for the phone…"},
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
    Entry{"privacy.policy", "隐私政策", "Privacy Policy"},
    Entry{"service.install", "安装为后台服务", "Install as service"},
    Entry{"service.notRunning.body",
          "手机的数据暂时传不进来。可以只启动这一次，或安装为登录后自动运行的服务。",
          "Phones cannot send data right now. Start it once, or install it to run at login."},
    Entry{"service.notRunning.title", "接收服务没有运行", "The receiver is not running"},
    Entry{"service.running", "接收服务正在运行", "The receiver is running"},
    Entry{"service.startFailed", "没能启动：%1", "Could not start it: %1"},
    Entry{"service.startOnce", "启动一次", "Start once"},
    Entry{"settings.menu", "设置…", "Settings…"},
    Entry{"settings.title", "设置", "Settings"},
    Entry{"settings.units", "单位", "Units"},
    Entry{"settings.units.auto", "跟随系统（%1）", "Automatic (%1)"},
    Entry{"settings.units.metric", "公制", "Metric"},
    Entry{"settings.units.note", "影响指标卡片、图表和训练中的距离、重量和速度。",
          "Applies to distances, weights and speeds in cards, charts and workouts."},
    Entry{"settings.units.uk", "英制（英国）", "Imperial (UK)"},
    Entry{"settings.units.us", "美制", "US"},
    Entry{"setup.iphone.afterPair", "配对后，健康数据会在后台自动同步到这台电脑。",
          "After pairing, health data syncs to this computer in the background."},
    Entry{"setup.iphone.authorize", "允许读取健康数据", "Allow Health access"},
    Entry{"setup.iphone.authorizeBody", "首次打开时，允许 Cindervale 读取你想同步的健康数据类型。",
          "On first launch, allow Cindervale to read the health data you want to sync."},
    Entry{"setup.iphone.copy", "复制下载链接", "Copy download link"},
    Entry{"setup.iphone.download", "下载 iPhone 版", "Get the iPhone app"},
    Entry{"setup.iphone.help", "如何设置手机", "How to set up the phone"},
    Entry{"setup.iphone.install", "在 iPhone 上安装 Cindervale",
          "Install Cindervale on the iPhone"},
    Entry{"setup.iphone.installBody", "从 App Store 下载，或用下面的链接。",
          "Get it from the App Store, or use the link below."},
    Entry{"setup.iphone.pair", "扫码配对", "Scan to pair"},
    Entry{"setup.iphone.pairBody", "在手机上点“连接电脑”，扫描右边的二维码或输入配对码。",
          "On the phone tap Connect Computer, then scan the code or type the pairing code."},
    Entry{"sidebar.addFamily", "添加家庭成员", "Add family member"},
    Entry{"sidebar.machine", "本机", "This computer"},
    Entry{"sidebar.single", "家庭成员", "Family"},
    Entry{"time.days", "%1 天前", "%1 d ago"},
    Entry{"time.hours", "%1 小时前", "%1 h ago"},
    Entry{"time.justnow", "刚刚", "just now"},
    Entry{"time.minutes", "%1 分钟前", "%1 min ago"},
    Entry{"trash.line", "%1 删除 · 还剩 %2 天 · %3 条 · %4",
          "Deleted %1 · %2 days left · %3 records · %4"},
    Entry{"trash.purge", "彻底删除", "Erase"},
    Entry{"trash.purgeBody", "这个成员的数据会被永久删除，无法恢复。",
          "The member's data is erased for good and cannot be restored."},
    Entry{"trash.purgeConfirm", "彻底删除“%1”？", "Erase “%1” for good?"},
    Entry{"trash.restore", "恢复", "Restore"},
    Entry{"trash.restoreFull", "这个版本一台电脑只有一位成员，先删除当前成员才能恢复",
          "One member per computer in this version: delete the current member to restore"},
    Entry{"trash.restored", "已恢复“%1”", "“%1” restored"},
    Entry{"trash.restoredBody", "手机需要重新配对后才能继续同步。",
          "Pair the phone again to resume syncing."},
    Entry{"trash.title", "废纸篓（%1）", "Trash (%1)"},
    Entry{"uninstall.body", "会停止并移除接收服务和装在数据目录里的程序。App 本身不会被删除。",
          "This stops and removes the receiver service and the programs installed in the data "
          "folder. The app itself is not deleted."},
    Entry{"uninstall.confirm", "卸载", "Uninstall"},
    Entry{"uninstall.deleteData", "同时删除所有健康数据", "Also delete all health data"},
    Entry{"uninstall.done.bodyKept", "健康数据保留在：\n%1", "The health data stays in:\n%1"},
    Entry{"uninstall.done.bodyWiped", "已删除数据目录：\n%1", "The data folder was deleted:\n%1"},
    Entry{"uninstall.done.title", "已卸载", "Uninstalled"},
    Entry{"uninstall.importing", "正在导入健康数据。仍要卸载吗？导入会被中断。",
          "An import is running. Uninstall anyway? The import will be cut off."},
    Entry{"uninstall.menu", "卸载…", "Uninstall…"},
    Entry{"uninstall.partial.title", "卸载未完全完成", "Uninstall partly failed"},
    Entry{"uninstall.revealApp", "显示 App 所在位置", "Show the App"},
    Entry{"uninstall.title", "卸载 Cindervale？", "Uninstall Cindervale?"},
    Entry{"update.available", "有新版本 %1", "Version %1 is available"},
    Entry{"update.download", "下载", "Download"},
    Entry{"update.downloadVersion", "下载 %1", "Download %1"},
    Entry{"update.later", "稍后", "Later"},
    Entry{"update.skip", "跳过这个版本", "Skip This Version"},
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
