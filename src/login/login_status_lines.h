#pragma once

#include <QString>

namespace zavlo {

// The lines the login window's status shows, one per step of the login.
inline const QString LOGIN_STATUS_IDLE = QStringLiteral("⏳ 等待扫码...");
inline const QString LOGIN_STATUS_CREATING = QStringLiteral("⏳ 正在生成二维码...");
inline const QString LOGIN_STATUS_WAITING = QStringLiteral("⏳ 请使用微信扫描二维码");
inline const QString LOGIN_STATUS_SCANNED = QStringLiteral("📱 已扫码，请在微信中确认登录");
inline const QString LOGIN_STATUS_EXPIRED = QStringLiteral("⏰ 二维码已过期，请刷新");
inline const QString LOGIN_STATUS_DONE = QStringLiteral("✅ 登录成功！");
inline const QString LOGIN_STATUS_OUTAGE = QStringLiteral("📡 网络无法连接，正在重试...");
// A failed create shows this mark before the service's message, or before the fallback.
inline const QString LOGIN_STATUS_FAILED_MARK = QStringLiteral("❌ ");
inline const QString LOGIN_STATUS_CREATE_FAILED = QStringLiteral("生成失败");
// The picture box before a code's picture arrives.
inline const QString LOGIN_QR_PLACEHOLDER = QStringLiteral("正在生成二维码...");

}  // namespace zavlo
