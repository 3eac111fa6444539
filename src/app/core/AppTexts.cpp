/*
 * Looks up every user-visible string by a dotted key in one table that holds a Chinese and an
 * English form side by side, then fills numbered placeholders into the result. The language is the
 * one set with forceLanguage, or else comes from the system's UI languages each time it is asked.
 * Lookup is a binary search once the table has been checked as sorted, a linear scan if it is not,
 * and returns the key itself when nothing matches. fill replaces %1–%9 with arguments and resolves
 * {N:one|other} choices, and byteSize formats sizes in the interface language's locale.
 */
#include "app/core/AppTexts.h"

#include "wire/NumberText.h"

#include <QLocale>
#include <algorithm>
#include <array>

namespace cindervale::AppTexts
{

namespace
{

// One row of the table: a lookup key and the same message in Chinese and in English. Forms may
// carry %N placeholders, and English forms such as "%1 {1:day|days}" carry {N:one|other} choices;
// text returns a form unfilled, and fill resolves both kinds afterwards.
struct Entry
{
    // Compared byte by byte in find. String_view ordering treats bytes as unsigned, so an
    // uppercase key such as "Cindervale" sorts before lowercase ones. The multi-byte "—" sorts
    // after every ASCII key, which is why binary search needs it as the final row.
    std::string_view key;
    // Null-terminated UTF-8 text, decoded by text with QString::fromUtf8 up to the terminator;
    // chosen only when the language is zh.
    const char *zh;
    // Null-terminated UTF-8 text, returned for every language other than zh.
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
    Entry{"bf.progress", "已回填 %1 / %2 天 · 已到 %3，最早 %4",
          "%1 of %2 {2:day|days} filled in · reached %3, earliest %4"},
    Entry{"bf.title", "还缺约 %1 年的历史数据", "About %1 years of history still missing"},
    Entry{"bf.way", "方法 %1", "Way %1"},
    Entry{"bf.way1.note", "不用做别的，但多年的历史可能要好几天。",
          "Nothing else to do, but years of history can take days."},
    Entry{"bf.way1.s1", "在 iPhone 上保持 Cindervale 打开，并接上电源。",
          "Keep Cindervale open on the iPhone, plugged in."},
    Entry{"bf.way1.s2", "让手机和这台电脑连在同一个 Wi-Fi。",
          "Keep the phone on the same Wi-Fi as this computer."},
    Entry{"bf.way1.s3", "等它一天天往前补齐。", "Let it fill in the days one by one."},
    Entry{"bf.way1.title", "让手机继续回填", "Let the phone keep going"},
    Entry{"bf.way2.note", "几分钟就能补齐全部历史，重复的记录会自动跳过。",
          "Fills in the whole history in minutes; duplicates are skipped."},
    Entry{"bf.way2.s1", "在 iPhone 的“健康”App 里点右上角的头像。",
          "In the iPhone's Health app, tap your picture."},
    Entry{"bf.way2.s2", "点“导出所有健康数据”，把 zip 发到这台电脑。",
          "Export all health data; send the zip here."},
    Entry{"bf.way2.s3", "点下面的按钮选择这个文件。", "Choose the file with the button below."},
    Entry{"bf.way2.title", "导入“健康”导出", "Import a Health export"},
    Entry{"cards.cmp.fewDays", "只有 %1 天的记录，满 %2 天才比较",
          "Only %1 {1:day|days} of history; comparing needs %2"},
    Entry{"cards.cmp.flat", "持平", "about the same"},
    Entry{"cards.cmp.flatTip", "（变化不到 %1% 算持平）", " (changes under %1% count as the same)"},
    Entry{"cards.cmp.higher", "高 %1%", "%1% higher"},
    Entry{"cards.cmp.less", "少 %1 %2", "%1 %2 less"},
    Entry{"cards.cmp.lower", "低 %1%", "%1% lower"},
    Entry{"cards.cmp.mean", "较平常", "vs usual: "},
    Entry{"cards.cmp.more", "多 %1 %2", "%1 %2 more"},
    Entry{"cards.cmp.sameTime", "较往常此时", "vs usual by now: "},
    Entry{"cards.cmp.tip", "往常：%1 %2", "Usual: %1 %2"},
    Entry{"cards.count", "%1 项", "%1 {1:metric|metrics}"},
    Entry{"cards.ecgNote", "分类来自手表，不是诊断", "Classified by the watch; not a diagnosis"},
    Entry{"cards.extra", "另有 %1 类目录之外的记录：%2",
          "%1 more {1:kind|kinds} outside the catalog: %2"},
    Entry{"cards.justSynced", "其中 %1 项刚刚同步", "%1 just synced"},
    Entry{"cards.lbl.avg", "平均", "Average"},
    Entry{"cards.lbl.event", "最近一次", "Last event"},
    Entry{"cards.lbl.lastDay", "最近一天", "Last day"},
    Entry{"cards.lbl.lastNight", "昨晚", "Last night"},
    Entry{"cards.lbl.latest", "最新", "Latest"},
    Entry{"cards.lbl.night", "%1 夜间", "Night of %1"},
    Entry{"cards.lbl.today", "今天", "Today"},
    Entry{"cards.never", "从没有数据的 %1 项：%2", "%1 never measured: %2"},
    Entry{"cards.older", "更早", "Older"},
    Entry{"cards.older.sub", "%1 项，点开查看", "%1 {1:metric|metrics}, click to show"},
    Entry{"cards.older.subOpen", "%1 项，点击收起", "%1 {1:metric|metrics}, click to hide"},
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
    Entry{"dataRoot.title", "Cindervale 无法启动", "Cindervale cannot start"},
    Entry{"dataRoot.unusable", "无法使用数据文件夹 %1：%2",
          "The data folder %1 cannot be used: %2"},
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
    Entry{"home.batches", "%1 批 · %2", "%1 {1:batch|batches} · %2"},
    Entry{"home.complete", "完整范围", "Complete"},
    Entry{"home.content", "内容", "Content"},
    Entry{"home.daysAgo", "%1 天前", "%1 days ago"},
    Entry{"home.devices.merged", "合并了 %1 种写法", "%1 {1:spelling|spellings} merged"},
    Entry{"home.devices.rest", "另有 %1 个来源，共 %2 条",
          "%1 more {1:source|sources}, %2 {2:record|records} in all"},
    Entry{"home.devices.title", "数据来源（%1）", "Sources (%1)"},
    Entry{"home.drop.notFile", "拖入的不是这台电脑上的文件。请拖入健康 App 导出的 zip 文件。",
          "What you dropped is not a file on this computer. Drop the zip file that the Health app "
          "exports."},
    Entry{"home.drop.notZip",
          "“%1”不是 zip 压缩包。请拖入健康 App 导出的 zip 文件（通常叫 export.zip）。",
          "“%1” is not a zip archive. Drop the zip file that the Health app exports (usually "
          "export.zip)."},
    Entry{"home.drop.refused", "无法导入这个文件", "This file can't be imported"},
    Entry{"home.dropHint", "把健康数据导出的 zip 文件拖到这里导入",
          "Drop the Health export's zip file here to import it"},
    Entry{"home.finishedAt", "结束时间", "Finished"},
    Entry{"home.folder.help", "在文件管理器中显示 %1", "Show %1 in the file manager"},
    Entry{"home.folder.open", "打开文件夹", "Show in Folder"},
    Entry{"home.fresh", "最新", "Up to date"},
    Entry{"home.fromNow", "%1 至今", "%1 to now"},
    Entry{"home.importHistory", "导入历史数据", "Import History"},
    Entry{"home.inProgress", "进行中", "In progress"},
    Entry{"home.items.byCount", "按数量", "By count"},
    Entry{"home.items.byGroup", "按分组", "By group"},
    Entry{"home.items.cards", "卡片", "Cards"},
    Entry{"home.items.extra", "目录之外的类型", "Other kinds"},
    Entry{"home.items.group", "%1 · %2 项 · %3 条",
          "%1 · %2 {2:item|items} · %3 {3:record|records}"},
    Entry{"home.items.sub", "记录数 · 新鲜度 · 最新一条的时间",
          "Records · freshness · newest record"},
    Entry{"home.items.title", "数据项（%1 类）", "Data items (%1 {1:kind|kinds})"},
    Entry{"home.itemsNew", "%1 类，新增 %2 条", "%1 {1:type|types}, %2 new"},
    Entry{"home.itemsOf", "%1 / %2 项指标", "%1 of %2 metrics"},
    Entry{"home.lastBatch", "上一批在 %1 秒前", "last batch %1 s ago"},
    Entry{"home.lastSync", "上次同步", "Last sync"},
    Entry{"home.latestData", "最新数据", "Newest data"},
    Entry{"home.monthsAgo", "约 %1 个月前", "About %1 months ago"},
    Entry{"home.nItems", "%1 类", "%1 {1:type|types}"},
    Entry{"home.noData", "无数据", "No data"},
    Entry{"home.noMembers", "还没有成员。先配对一部手机，或导入一份健康数据导出。",
          "No members yet. Pair a phone or import a Health export first."},
    Entry{"home.noSync", "还没有同步记录。", "No syncs yet."},
    Entry{"home.oldLedger", "较早的记录没有分类明细", "Older entries have no per-type counts"},
    Entry{"home.refreshedAt", "统计时间", "Counted at"},
    Entry{"home.sess.ecg", "心电图 %1", "%1 ECG"},
    Entry{"home.sess.new", "新增 %1 条", "%1 new"},
    Entry{"home.sess.routes", "路线 %1", "%1 {1:route|routes}"},
    Entry{"home.sess.sum", "活动总结 %1", "%1 {1:activity day|activity days}"},
    Entry{"home.sess.wo", "训练 %1", "%1 {1:workout|workouts}"},
    Entry{"home.sessions.note", "每次同步或导入带来的数据，最新的在最上面。",
          "What each sync or import brought, newest first."},
    Entry{"home.size", "数据库", "Database"},
    Entry{"home.source", "来源", "Source"},
    Entry{"home.source.phone", "iPhone 同步", "iPhone sync"},
    Entry{"home.source.zip", "导入", "Import"},
    Entry{"home.special.addHelp", "置顶到首页", "Pin to the home page"},
    Entry{"home.special.noCard", "这项指标还没有卡片，暂时不能置顶",
          "This metric has no card yet, so it cannot be pinned"},
    Entry{"home.special.removeHelp", "从首页取消置顶", "Unpin from the home page"},
    Entry{"home.special.title", "置顶指标", "Pinned metrics"},
    Entry{"home.special.unsupported", "这一项不能置顶", "This item cannot be pinned"},
    Entry{"home.startedAt", "开始时间", "Started"},
    Entry{"home.stopped", "%1 起停更", "Stopped since %1"},
    Entry{"home.syncTime", "同步时间", "Time"},
    Entry{"home.total", "总计", "Totals"},
    Entry{"home.unit.records", "条", "records"},
    Entry{"home.unknownTime", "时间未知", "Time unknown"},
    Entry{"home.viewAll", "查看全部 %1 次", "All syncs (%1)"},
    Entry{"home.zeroItems", "还有 %1 项指标没有数据", "%1 {1:metric|metrics} without data"},
    Entry{"imp.browse", "选择文件…", "Choose File…"},
    Entry{"imp.cancel", "停止导入", "Stop Import"},
    Entry{"imp.cancelFailed", "没能停止导入：%1", "Could not stop the import: %1"},
    Entry{"imp.cancelled", "导入已停止", "Import stopped"},
    Entry{"imp.cancelled.body", "已写入的数据保留，可以随时重新导入，重复的记录会自动跳过。",
          "What was written stays; import again at any time and duplicates are skipped."},
    Entry{"imp.done.dup", "另有 %1 条已存在", "%1 {1:was|were} already there"},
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
    Entry{"imp.pv.withRoutes", "同时导入 %1 条训练轨迹", "Also import %1 workout {1:route|routes}"},
    Entry{"imp.running.bg", "关闭这个窗口不会停止导入。",
          "Closing this window does not stop the import."},
    Entry{"imp.running.line", "已读 %1 条，新增 %2 条 · %3", "Read %1, new %2 · %3"},
    Entry{"imp.running.note", "其中 %1 条是新的，重复的自动跳过。",
          "%1 of them are new; duplicates are skipped."},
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
    Entry{"md.bucketDays", "共 %1 天", "%1 {1:day|days}"},
    Entry{"md.bucketValid", "有效 %1 天", "%1 {1:valid day|valid days}"},
    Entry{"md.coverage", "共 %1 天，%2 至 %3", "%1 {1:day|days}, %2 to %3"},
    Entry{"md.ecgDur", "%1 秒", "%1 s"},
    Entry{"md.empty", "这段时间没有数据", "No data in this range"},
    Entry{"md.emptyAll", "还没有这项数据", "No data for this metric yet"},
    Entry{"md.events.count", "共 %1 条", "%1 {1:entry|entries}"},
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
          "Data in only %1 {1:hour|hours} (usually %2); left out of the statistics"},
    Entry{"md.partialWearNote", "戴表不足的 %1 天不计", "Left out, partial wear: %1 d"},
    Entry{"md.range.30", "30 天", "30 days"},
    Entry{"md.range.365", "1 年", "1 year"},
    Entry{"md.range.90", "90 天", "90 days"},
    Entry{"md.range.all", "全部", "All"},
    Entry{"md.sleep.asleep", "睡眠", "Asleep"},
    Entry{"md.sleep.awake", "清醒", "Awake"},
    Entry{"md.sleep.core", "核心睡眠", "Core"},
    Entry{"md.sleep.deep", "深度睡眠", "Deep"},
    Entry{"md.sleep.inbed", "卧床", "In bed"},
    Entry{"md.sleep.nap", "小睡", "Nap"},
    Entry{"md.sleep.napSummary", "小睡 %1 次，平均 %2 分钟", "%1 {1:nap|naps}, %2 min on average"},
    Entry{"md.sleep.napTip", "小睡 %1 分钟", "Naps: %1 min"},
    Entry{"md.sleep.rem", "快速眼动", "REM"},
    Entry{"md.sleep.span", "%1 至 %2", "%1 – %2"},
    Entry{"md.stat.avg", "平均", "Average"},
    Entry{"md.stat.dailyAvg", "日均", "Daily average"},
    Entry{"md.stat.days", "天数", "Days"},
    Entry{"md.stat.goalDays", "达标天数", "Days at goal"},
    Entry{"md.stat.goalOf", "共 %1 天有目标", "of %1 {1:day|days} with a goal"},
    Entry{"md.stat.max", "最高", "Highest"},
    Entry{"md.stat.min", "最低", "Lowest"},
    Entry{"md.stat.validDays", "有效天数", "Valid days"},
    Entry{"md.statsNote", "统计不含今天", "Statistics leave out today"},
    Entry{"md.tip.absent", "只戴了 %1 个小时，不计入统计",
          "Watch worn only %1 {1:hour|hours}; left out of the statistics"},
    Entry{"md.tip.noWear", "这天没有戴表，不计入统计",
          "Watch not worn this day; left out of the statistics"},
    Entry{"md.tip.partial", "只戴了 %1 个小时（%2 点到 %3 点），不计入统计",
          "Watch worn only %1 {1:hour|hours} (%2:00 to %3:00); left out of the statistics"},
    Entry{"md.tip.thinMonth", "这个月只有 %1 天有效",
          "Only %1 {1:valid day|valid days} this month"},
    Entry{"md.tip.thinWeek", "这周只有 %1 天有效", "Only %1 {1:valid day|valid days} this week"},
    Entry{"md.today", "今天，还没结束", "Today, not over yet"},
    Entry{"md.trend", "趋势", "Trend"},
    Entry{"md.weekOf", "%1 这一周", "Week of %1"},
    Entry{"md.wo.elliptical", "椭圆机", "Elliptical"},
    Entry{"md.wo.other", "其他", "Other"},
    Entry{"md.wo.run", "跑步", "Running"},
    Entry{"md.wo.walk", "步行", "Walking"},
    Entry{"medical.card.latest", "最近一次", "Latest"},
    Entry{"medical.dates", "体检日期：%1", "Exam dates: %1"},
    Entry{"medical.detail.average", "平均", "Average"},
    Entry{"medical.detail.count", "共 %1 次结果", "%1 {1:result|results}"},
    Entry{"medical.detail.highest", "最高", "Highest"},
    Entry{"medical.detail.lowest", "最低", "Lowest"},
    Entry{"medical.detail.note", "备注", "Note"},
    Entry{"medical.detail.once", "只有一次结果，还谈不上趋势。",
          "Only one result so far; no trend yet."},
    Entry{"medical.detail.ref", "参考范围 %1", "Reference %1"},
    Entry{"medical.detail.refRange", "参考范围：%1 ~ %2 %3", "Reference range: %1 ~ %2 %3"},
    Entry{"medical.detail.times", "次数", "Results"},
    Entry{"medical.group", "%1 · %2 项", "%1 · %2 {2:indicator|indicators}"},
    Entry{"medical.items.byCount", "按次数", "By count"},
    Entry{"medical.items.byGroup", "按分组", "By group"},
    Entry{"medical.items.cards", "卡片", "Cards"},
    Entry{"medical.items.sub", "点开一项查看历次结果", "Open one to see every result"},
    Entry{"medical.items.times", "%1 次", "%1×"},
    Entry{"medical.items.title", "全部指标 %1 项", "All indicators (%1)"},
    Entry{"medical.noData", "没有体检记录", "No check-up records"},
    Entry{"medical.noDataBody",
          "这位成员还没有体检记录。Cindervale 目前不读取体检报告，所以这里暂时是空的。",
          "There are no check-up records for this member. Cindervale does not read check-up "
          "reports yet, so this stays empty for now."},
    Entry{"medical.openHelp", "查看这项指标的历次结果", "Show every result of this indicator"},
    Entry{"medical.source", "体检记录", "Check-up records"},
    Entry{"medical.sourceHelp", "读取自：%1", "Read from: %1"},
    Entry{"medical.special.addHelp", "置顶这项指标", "Pin this indicator"},
    Entry{"medical.special.removeHelp", "取消置顶", "Unpin this indicator"},
    Entry{"medical.special.sub", "%1 项", "%1 pinned"},
    Entry{"medical.special.title", "置顶指标", "Pinned indicators"},
    Entry{"medical.summary", "%1 次体检 · %2 项指标",
          "%1 {1:exam|exams} · %2 {2:indicator|indicators}"},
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
    Entry{"move.body",
          "添加后，可以像其他应用一样从应用程序菜单打开 "
          "Cindervale。启动项和图标放在你自己的用户文件夹里，"
          "不需要管理员权限。",
          "Cindervale can then be opened from the applications menu like any other app. The "
          "launcher and its icon go into your own user folder; no administrator rights are "
          "needed."},
    Entry{"move.comment", "家人的健康数据，留在这台电脑上",
          "Your family's health data, kept on this computer"},
    Entry{"move.dontAsk", "不再询问", "Don't ask again"},
    Entry{"move.failed", "无法把 Cindervale 添加到应用程序菜单",
          "Cindervale could not be added to the applications menu"},
    Entry{"move.move", "添加到菜单", "Add to Menu"},
    Entry{"move.notNow", "以后再说", "Not Now"},
    Entry{"move.title", "把 Cindervale 添加到应用程序菜单？",
          "Add Cindervale to the applications menu?"},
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
          "On the phone tap Connect Computer, then scan the code on the right or type the pairing "
          "code."},
    Entry{"setup.iphone.pairBodyAbove", "在手机上点“连接电脑”，扫描上面的二维码或输入配对码。",
          "On the phone tap Connect Computer, then scan the code above or type the pairing code."},
    Entry{"sidebar.addFamily", "添加家庭成员", "Add family member"},
    Entry{"sidebar.machine", "本机", "This computer"},
    Entry{"sidebar.single", "家庭成员", "Family"},
    Entry{"sum.empty.title", "还没有数据", "No data yet"},
    Entry{"svc.autostart", "登录时启动", "Start at login"},
    Entry{"svc.autostart.no", "未安装：重新登录后接收服务不会自动运行",
          "Not installed: the receiver won't start at login"},
    Entry{"svc.autostart.ok", "systemd 用户服务已安装", "The systemd user service is installed"},
    Entry{"svc.bad", "故障", "Failed"},
    Entry{"svc.dataRoot", "数据目录", "Data folder"},
    Entry{"svc.dataRoot.bad", "无法写入，请检查权限", "Can't be written; check its permissions"},
    Entry{"svc.dataRoot.ok", "可以读写", "Readable and writable"},
    Entry{"svc.disk", "磁盘空间", "Disk space"},
    Entry{"svc.disk.free", "剩余 %1 GiB", "%1 GiB free"},
    Entry{"svc.disk.unknown", "无法读取剩余空间", "Free space unknown"},
    Entry{"svc.good", "正常", "OK"},
    Entry{"svc.mcp", "MCP 服务", "MCP server"},
    Entry{"svc.mcp.no", "未安装或无法执行", "Missing or not executable"},
    Entry{"svc.mcp.ok", "已安装，AI 助手可以使用", "Installed for AI assistants"},
    Entry{"svc.receiver", "接收服务", "Receiver"},
    Entry{"svc.receiver.down", "没有响应", "Not responding"},
    Entry{"svc.receiver.ok", "运行中，端口 %1", "Running on port %1"},
    Entry{"svc.state.down", "服务异常", "Service problem"},
    Entry{"svc.state.ok", "服务正常", "Services OK"},
    Entry{"svc.state.okDetail", "%1 项检查全部通过", "All %1 checks passed"},
    Entry{"svc.state.warn", "需要留意", "Needs attention"},
    Entry{"svc.state.warnDetail", "%1 项提醒", "Warnings: %1"},
    Entry{"svc.warn", "注意", "Warning"},
    Entry{"time.days", "%1 天前", "%1 d ago"},
    Entry{"time.hours", "%1 小时前", "%1 h ago"},
    Entry{"time.justnow", "刚刚", "just now"},
    Entry{"time.minutes", "%1 分钟前", "%1 min ago"},
    Entry{"trash.line", "%1 删除 · 还剩 %2 天 · %3 条 · %4",
          "Deleted %1 · %2 {2:day|days} left · %3 {3:record|records} · %4"},
    Entry{"trash.purge", "彻底删除", "Erase"},
    Entry{"trash.purgeBody", "这个成员的数据会被永久删除，无法恢复。",
          "The member's data is erased for good and cannot be restored."},
    Entry{"trash.purgeConfirm", "彻底删除“%1”？", "Erase “%1” for good?"},
    Entry{"trash.purgeNamed", "彻底删除“%1”", "Erase “%1”"},
    Entry{"trash.restore", "恢复", "Restore"},
    Entry{"trash.restoreFull", "这个版本一台电脑只有一位成员，先删除当前成员才能恢复",
          "One member per computer in this version: delete the current member to restore"},
    Entry{"trash.restoreNamed", "恢复“%1”", "Restore “%1”"},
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
    Entry{"workouts.activeEnergy", "活动能量", "Active energy"},
    Entry{"workouts.activity", "类型", "Activity"},
    Entry{"workouts.allActivities", "全部类型", "All activities"},
    Entry{"workouts.allEnvironments", "室内和室外", "Indoor and outdoor"},
    Entry{"workouts.allHistory", "全部历史", "All history"},
    Entry{"workouts.averageHR", "平均心率", "Average heart rate"},
    Entry{"workouts.basalEnergy", "静息能量", "Resting energy"},
    Entry{"workouts.bpm", "次/分", "bpm"},
    Entry{"workouts.count", "次数", "Workouts"},
    Entry{"workouts.distance", "距离", "Distance"},
    Entry{"workouts.duration", "时长", "Duration"},
    Entry{"workouts.elevation", "爬升", "Elevation gain"},
    Entry{"workouts.empty", "还没有训练记录", "No workouts yet"},
    Entry{"workouts.emptyBody", "手机同步或导入训练后会出现在这里。",
          "Workouts appear here once the phone syncs them or an export is imported."},
    Entry{"workouts.environment", "室内外", "Environment"},
    Entry{"workouts.environmentNote",
          "室内外取自训练本身的标记；没有标记的训练只在“全部”和“未标明”里出现。",
          "Indoor and outdoor come from the workout's own flag; a workout without it shows only "
          "under all and unspecified."},
    Entry{"workouts.hrElapsed", "分钟", "Minutes"},
    Entry{"workouts.hrEmpty", "这一页没有心率样本。", "No heart-rate samples on this page."},
    Entry{"workouts.hrExcluded", "另有 %1 个样本因来源或时间不符未计入。",
          "%1 more {1:sample was|samples were} left out for {1:its|their} source or time."},
    Entry{"workouts.hrGapNote", "不同的线段之间有空档，空档处没有连线。",
          "Separate lines mark gaps in the recording; gaps are not joined."},
    Entry{"workouts.hrMemberChanged", "已切换到别的成员，这份心率不再显示。",
          "Another member is selected; this heart rate is no longer shown."},
    Entry{"workouts.hrNext", "下一页", "Next"},
    Entry{"workouts.hrNote", "心率样本来自训练期间的记录，数值由接收端给出，未经换算。",
          "Heart-rate samples recorded during the workout, as the receiver stores them."},
    Entry{"workouts.hrOpen", "训练心率", "Workout heart rate"},
    Entry{"workouts.hrPage", "第 %1–%2 个，共 %3 个", "%1–%2 of %3"},
    Entry{"workouts.hrPrevious", "上一页", "Previous"},
    Entry{"workouts.hrSampleMean", "样本平均", "Sample mean"},
    Entry{"workouts.hrSamples", "%1 个样本", "%1 {1:sample|samples}"},
    Entry{"workouts.hrSource", "来源", "Source"},
    Entry{"workouts.hrTime", "时间", "Time"},
    Entry{"workouts.humidity", "湿度", "Humidity"},
    Entry{"workouts.humidityAnomaly", "这条湿度读数无法识别或超出范围，没有当作百分比显示。",
          "This humidity reading is unrecognised or out of range, so it is not shown as a "
          "percentage."},
    Entry{"workouts.humidityInvalid", "读数异常", "Invalid reading"},
    Entry{"workouts.humidityRaw", "原始读数：%1（%2）", "Raw reading: %1 (%2)"},
    Entry{"workouts.humidityUnverified", "未核实", "Unverified"},
    Entry{"workouts.humidityVerifyNote", "这条湿度的刻度无法确认，没有当作百分比显示。",
          "The scale of this humidity reading cannot be confirmed, so it is not shown as a "
          "percentage."},
    Entry{"workouts.indoor", "室内", "Indoor"},
    Entry{"workouts.intro", "手机上记录的训练，按开始时间从新到旧排列。筛选只在本机进行。",
          "Workouts recorded on the phone, newest first. Filtering happens on this computer."},
    Entry{"workouts.lastDays", "最近 %1 天", "Last %1 days"},
    Entry{"workouts.loadFailed", "训练记录读取失败", "Could not load the workouts"},
    Entry{"workouts.maximumHR", "最高心率", "Maximum heart rate"},
    Entry{"workouts.mets", "平均代谢当量", "Average METs"},
    Entry{"workouts.minimumHR", "最低心率", "Minimum heart rate"},
    Entry{"workouts.minutes", "分钟", "min"},
    Entry{"workouts.more", "更多数据", "More figures"},
    Entry{"workouts.named", "%1%2", "%1 %2"},
    Entry{"workouts.noMatches", "没有符合条件的训练", "No workouts match"},
    Entry{"workouts.noMatchesBody", "换一个时间段、类型或室内外条件试试。",
          "Try another period, activity or environment."},
    Entry{"workouts.notRecorded", "未记录", "Not recorded"},
    Entry{"workouts.outdoor", "户外", "Outdoor"},
    Entry{"workouts.period", "时间", "Period"},
    Entry{"workouts.records", "%1 次训练", "%1 {1:workout|workouts}"},
    Entry{"workouts.refresh", "刷新", "Refresh"},
    Entry{"workouts.source", "来源：%1", "Source: %1"},
    Entry{"workouts.summary", "汇总", "Summary"},
    Entry{"workouts.summaryNote", "没有记录某项数值的训练不计入该项合计。",
          "Workouts without a value are left out of that total."},
    Entry{"workouts.temperature", "气温", "Temperature"},
    Entry{"workouts.timeRange", "%1 至 %2", "%1 to %2"},
    Entry{"workouts.unspecified", "未标明", "Unspecified"},
    Entry{"xfer.history", "正在回填历史数据", "Filling in history"},
    Entry{"xfer.import", "正在导入", "Importing"},
    Entry{"xfer.live", "正在同步", "Syncing"},
    Entry{"xfer.reading", "读到 %1", "at %1"},
    Entry{"xfer.writing", "正在写入 %1", "writing %1"},
    Entry{"—", "—", "—"},
};

// The language set by forceLanguage. Empty, as at start, means language() asks the system on every
// call.
std::optional<AppLanguage> g_forced;

// Finds the row whose key equals `key`, or nullptr. The sortedness check runs once, on the first
// call, because a function-local static is initialised only once; every later call reuses the
// result.
const Entry *find(std::string_view key)
{
    // Uses the same less-than on keys as the search below, so a table that passes this check is
    // exactly one that lower_bound can search. Duplicate keys still pass, and the search then
    // returns the first of the equal rows.
    static const bool sorted =
        std::is_sorted(entries.begin(), entries.end(),
                       [](const Entry &a, const Entry &b) { return a.key < b.key; });
    // A linear scan over every row that returns the first match. Lookups still give the right
    // entry, but each one costs a comparison per row instead of a logarithmic number.
    if (!sorted) // a table out of order still answers, only slower
        for (const Entry &entry : entries)
            if (entry.key == key)
                return &entry;
    // Returns the first row whose key is not less than `key`. For "cards.today" it stops at that
    // row; for an absent key such as "cards.tomorrow" it stops at the next larger key, or at the
    // end.
    auto it =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const Entry &entry, std::string_view k) { return entry.key < k; });
    // Only an exact match counts, so "cards.today" never returns the row "cards.today.empty". A
    // key past the last row gives nullptr without dereferencing end.
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

} // namespace

// Returns the forced language if one is set. Otherwise it converts the system's UI languages to
// std::string, in the order QLocale lists them, and hands them to AppLanguage::resolve. Nothing is
// cached, so the system list is read again on every call.
AppLanguage language()
{
    // Returned before any locale lookup, so a forced language overrides the system's list
    // completely.
    if (g_forced)
        return *g_forced;
    std::vector<std::string> system;
    for (const QString &code : QLocale::system().uiLanguages())
        system.push_back(code.toStdString());
    // Only the system list carries information here; resolve's first two arguments are given
    // empty.
    return AppLanguage::resolve({}, {}, system);
}

// True only for zh. Any other result of language() counts as not Chinese, which matches text,
// where every non-zh language gets the English form.
bool isChinese()
{
    return language() == AppLanguage::zh;
}

// Passing a language makes every later language(), text and byteSize call without an explicit
// language use it. Passing none returns to the system's languages.
void forceLanguage(std::optional<AppLanguage> forced)
{
    g_forced = forced;
}

// Gives the row's form for `lang`: zh for Chinese, en for anything else. A key that is not in the
// table comes back as the key itself, so a missing row shows on screen as its key instead of an
// empty label; has() tells the two cases apart.
QString text(std::string_view key, AppLanguage lang)
{
    // The form is returned unfilled, so its %N placeholders and {N:…} choices remain for fill.
    if (const Entry *entry = find(key))
        return QString::fromUtf8(lang == AppLanguage::zh ? entry->zh : entry->en);
    // A string_view need not end in NUL, so its size is passed explicitly rather than reading up
    // to a terminator.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Wraps grouped() into a QString, decoding its bytes as UTF-8; the interface language takes no
// part.
QString groupedNumber(std::int64_t n)
{
    return QString::fromStdString(grouped(n));
}

// Formats in the language the interface currently uses, forced or from the system.
QString byteSize(std::int64_t bytes)
{
    return byteSize(bytes, language());
}

// DataSizeSIFormat scales by powers of 1000 with SI prefixes, and precision 1 keeps one decimal,
// so 1,500,000 bytes reads "1.5 MB" in the English locale. Every language other than zh takes the
// United States English locale.
QString byteSize(std::int64_t bytes, AppLanguage language)
{
    // The interface language's locale, not the system's: a Chinese window on an English system
    // would otherwise read "bytes".
    const QLocale locale = language == AppLanguage::zh
                               ? QLocale(QLocale::Chinese, QLocale::China)
                               : QLocale(QLocale::English, QLocale::UnitedStates);
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// The same lookup in the current language; a caller that needs a fixed language uses the
// two-argument form.
QString text(std::string_view key)
{
    return text(key, language());
}

// Looks up in the current language, then fills. text("home.itemsOf", {"3", "12"}) gives "3 of 12
// metrics" in English. A missing key is filled too, since the key itself is what text returns.
QString text(std::string_view key, const QStringList &args)
{
    return fill(text(key), args);
}

namespace
{

// "{N:one|other}" at pattern[at]: the one form when argument N reads "1", the other form for any
// other argument; the length of the choice, or 0 when there is none (no such argument included).
qsizetype countChoice(const QString &pattern, qsizetype at, const QStringList &args, QString &out)
{
    // Needs '{', a digit 1–9, ':' and at least one more character after it. Anything else,
    // including a '{' too near the end, returns 0, and fill then copies the '{' as an ordinary
    // character. Only one digit is read, so a choice can refer only to arguments 1 to 9.
    if (at + 3 >= pattern.size() || pattern[at] != u'{' || pattern[at + 1] < u'1' ||
        pattern[at + 1] > u'9' || pattern[at + 2] != u':')
        return 0;
    // Digit '1' maps to index 0, so in "{2:day|days}" the choice reads args[1].
    const qsizetype index = pattern[at + 1].unicode() - u'1';
    // The first '|' at or after the first option character splits the two forms. Because the
    // search starts right at at + 3, an empty one form, as in "{1:|s}", is allowed.
    const qsizetype bar = pattern.indexOf(u'|', at + 3);
    // The closing brace is the first '}' after that '|'. With no '|', end stays -1 and the choice
    // is rejected below.
    const qsizetype end = bar < 0 ? -1 : pattern.indexOf(u'}', bar + 1);
    // A further '{' before the closing brace rejects the whole choice, so choices never nest. For
    // "{1:a{2:b|c}|d}", the outer '{' is copied literally, and scanning goes on until the inner
    // "{2:b|c}" is found as a choice of its own.
    const qsizetype nested = pattern.indexOf(u'{', at + 1);
    // An argument index past the list also rejects, leaving the text as written: with one
    // argument, "{2:day|days}" appears unchanged.
    if (index >= args.size() || end < 0 || (nested >= 0 && nested < end))
        return 0;
    // The one form is chosen only when the argument is exactly "1"; "1.0", "01" and " 1" all take
    // the other form. In "{2:day|days}" at position 0, the bar is at 6 and the brace at 11, so the
    // forms are mid(3, 3) = "day" and mid(7, 4) = "days".
    out += args[index] == QLatin1String("1") ? pattern.mid(at + 3, bar - at - 3)
                                             : pattern.mid(bar + 1, end - bar - 1);
    // Counts the whole choice including both braces, 12 characters for "{2:day|days}", which fill
    // uses to jump past it.
    return end - at + 1;
}

} // namespace

// Scans the pattern once, left to right. Argument text is appended to the output and never scanned
// again, so an argument containing "%2" or "{1:a|b}" appears literally. "%1% higher" with {"5"}
// gives "5% higher": %1 is replaced, and the next '%', not followed by a digit, is copied.
QString fill(const QString &pattern, const QStringList &args)
{
    QString out;
    // Room for the pattern plus a little for arguments longer than their placeholders; a longer
    // result simply grows the string.
    out.reserve(pattern.size() + 16);
    // i is the position in the pattern. Each pass either copies one character or jumps past a
    // whole placeholder or choice.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Choices are tried first at every position. countChoice appends the chosen form itself
        // and returns its length, or 0 when no valid choice starts here.
        if (const qsizetype length = countChoice(pattern, i, args, out)) {
            // Minus one because the loop's ++i adds the final step: a 12-character choice at i =
            // 10 resumes scanning at i = 22.
            i += length - 1;
            continue;
        }
        // Only a single digit 1–9 after '%' forms a placeholder. "%10" becomes argument 1 followed
        // by "0", and "%0" or "%%" are copied unchanged.
        if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
            pattern[i + 1] <= u'9') {
            // '1' maps to index 0, as in the choice syntax.
            const qsizetype index = pattern[i + 1].unicode() - u'1';
            // A placeholder with no matching argument, such as %3 with two arguments, falls
            // through and is copied as "%3" rather than dropped.
            if (index < args.size()) {
                out += args[index];
                // Skips the digit; the loop's own ++i then moves past it.
                ++i;
                continue;
            }
        }
        // Every other character is copied as it is, including a '{' or '%' that did not form a
        // valid choice or placeholder.
        out += c;
    }
    return out;
}

// True when the table has this key, so a caller can tell a real row from text's fallback of
// returning the key unchanged.
bool has(std::string_view key)
{
    return find(key) != nullptr;
}

} // namespace cindervale::AppTexts
