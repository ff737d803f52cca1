#pragma once

#include <QString>

// The main window's words: card titles, and what its boxes say. Tests take them from here rather
// than copying them.
namespace zavlo {

inline const QString INPUT_CARD_TITLE = QStringLiteral("🎙️ 主麦克风输入 (Input)");
inline const QString OUTPUT_CARD_TITLE = QStringLiteral("🔊 最终合成输出 (Output)");
inline const QString GAIN_CAPTION = QStringLiteral("增益");
inline const QString VOLUME_CAPTION = QStringLiteral("总音量");
inline const QString LOGOUT_TOOLTIP = QStringLiteral("退出登录");

// Refusals of the run button.
inline const QString NOTICE_TITLE = QStringLiteral("提示");
inline const QString CHOOSE_BOTH_TEXT = QStringLiteral("请先选择输入和输出设备");
inline const QString STEREO_OUTPUT_TEXT = QStringLiteral("输出设备必须支持双声道");
inline const QString ECHO_TITLE = QStringLiteral("回声警告");
inline const QString ECHO_TEXT = QStringLiteral(
    "⚠️ 输入和输出选择了同一个设备，这会导致回声！\n\n建议：\n• "
    "输入选择麦克风\n"
    "• 输出选择虚拟音频线缆（如VB-Cable）");

// Failures, each followed by the audio library's text.
inline const QString START_FAILED_TITLE = QStringLiteral("启动失败");
inline const QString START_FAILED_PREFIX = QStringLiteral("音频引擎错误: ");
inline const QString DEVICE_ERROR_TITLE = QStringLiteral("警告");
inline const QString DEVICE_ERROR_PREFIX = QStringLiteral("设备错误: ");

inline const QString LOGOUT_TITLE = QStringLiteral("确认");
inline const QString LOGOUT_QUESTION = QStringLiteral("确定要退出登录吗？");
// Asked when the window is closed while the engine runs: closing cuts her voice off the stream.
inline const QString CLOSE_TITLE = QStringLiteral("确认");
inline const QString CLOSE_QUESTION =
    QStringLiteral("音频引擎正在运行，关闭窗口后直播间将听不到您的声音。\n确定要关闭吗？");

// While the first look at the devices is under way: the lists' only row, and the status line.
inline const QString SEARCHING_ROW = QStringLiteral("正在查找设备…");
inline const QString SEARCHING_STATUS = QStringLiteral("🔍 正在查找音频设备…");

// The quick mute of the input card.
inline const QString MUTE_TOOLTIP = QStringLiteral("静音 (Ctrl+M)");
inline const QString UNMUTE_TOOLTIP = QStringLiteral("取消静音 (Ctrl+M)");
inline const QString MUTED_NOTE = QStringLiteral("🔇 已静音");

}  // namespace zavlo
