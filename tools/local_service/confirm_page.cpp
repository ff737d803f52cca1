/*
 * Builds the three HTML pages of the browser login as UTF-8 bytes, with no state of its own. Each
 * public function composes a body and hands it to one shared frame, which adds the title and the
 * inline styles. Text that comes in as a parameter is escaped on its way into the markup, because
 * the frame inserts the body as it stands.
 */
#include "local_service/confirm_page.h"

#include "local_service/service_paths.h"

namespace zavlo::local_service {
namespace {

// Every page shares one frame; `body` is already HTML, everything else is escaped by the callers.
QByteArray page(const QString& title, const QString& body) {
    // The two-argument arg() fills %1 and %2 in a single pass, so a "%1" inside the body, say from
    // a nickname, stays plain text. The "50%;" in the styles is no place marker, since no digit
    // follows it.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%1</title><style>"
               "body{margin:0;font-family:sans-serif;background:#0F0E13;color:#E0E0E0;"
               "display:flex;justify-content:center}"
               "main{margin-top:12vh;text-align:center;padding:24px}"
               "img{width:72px;height:72px;border-radius:50%;border:2px solid #6D28D9}"
               "button{font-size:18px;padding:12px 48px;border:none;border-radius:8px;"
               "background:#10B981;color:white}"
               ".name{font-size:20px;font-weight:bold;margin:12px 0 24px}"
               "</style></head><body><main>%2</main></body></html>\n")
        .arg(title.toHtmlEscaped(), body)
        .toUtf8();
}

}  // namespace

QByteArray confirm_page(const QString& nickname, const QString& form_action) {
    // All three values go in with one arg() call; chained calls would let a nickname such as "%3"
    // swallow the form address.
    return page(QStringLiteral("确认登录"),
                QStringLiteral("<h1>确认登录</h1><p>Zavlo电商直播音频系统 请求登录</p>"
                               "<img src=\"%1\" alt=\"\"><div class=\"name\">%2</div>"
                               "<form method=\"post\" action=\"%3\">"
                               "<button id=\"confirm\" type=\"submit\">确认登录</button></form>")
                    .arg(AVATAR_PATH, nickname.toHtmlEscaped(), form_action.toHtmlEscaped()));
}

QByteArray done_page(const QString& nickname) {
    return page(QStringLiteral("登录成功"),
                QStringLiteral("<h1 id=\"done\">✅ 登录成功</h1><div class=\"name\">%1</div>"
                               "<p>请回到电脑上继续使用。</p>")
                    .arg(nickname.toHtmlEscaped()));
}

QByteArray invalid_code_page() {
    return page(QStringLiteral("二维码无效"),
                QStringLiteral("<h1 id=\"invalid\">⏰ 二维码无效或已过期</h1>"
                               "<p>请在电脑上刷新二维码后重新扫码。</p>"));
}

}  // namespace zavlo::local_service
