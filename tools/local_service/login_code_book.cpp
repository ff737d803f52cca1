#include "local_service/login_code_book.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <array>

namespace zavlo::local_service {

QString status_text(CodeStatus status) {
    switch (status) {
        case CodeStatus::waiting:
            return QStringLiteral("waiting");
        case CodeStatus::scanned:
            return QStringLiteral("scanned");
        case CodeStatus::done:
            return QStringLiteral("done");
        case CodeStatus::expired:
            break;
    }
    return QStringLiteral("expired");
}

QString new_token() {
    // Four 32-bit words from the system's generator make 128 random bits, written as 32 hex digits
    // that need no escaping in a URL.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof words));
    return QString::fromLatin1(bytes.toHex());
}

LoginCodeBook::LoginCodeBook(std::chrono::milliseconds code_lifetime, qsizetype max_codes)
    : lifetime(code_lifetime), capacity(max_codes) {}

std::optional<QString> LoginCodeBook::create() {
    forget_expired();
    if (codes.size() >= capacity) return std::nullopt;
    QString token = new_token();
    codes.insert(token, Code{CodeStatus::waiting, QDeadlineTimer(lifetime), false});
    return token;
}

CodeStatus LoginCodeBook::status(const QString& token) const {
    const auto found = codes.constFind(token);
    if (found == codes.constEnd() || found->deadline.hasExpired()) return CodeStatus::expired;
    return found->status;
}

bool LoginCodeBook::mark_scanned(const QString& token) {
    Code* code = live_code(token);
    // Scanning twice is fine, but a finished code must not fall back to scanned.
    if (code == nullptr || code->status == CodeStatus::done) return false;
    code->status = CodeStatus::scanned;
    return true;
}

bool LoginCodeBook::confirm(const QString& token) {
    Code* code = live_code(token);
    if (code == nullptr) return false;
    // Only the first confirmation renews the deadline, so repeats cannot prolong a code. With a
    // lifetime of 60 s, one confirmed at 50 s lasts until 110 s.
    if (code->status != CodeStatus::done) {
        code->status = CodeStatus::done;
        // The program polls every few seconds; keep the answer for it well past that.
        code->deadline = QDeadlineTimer(lifetime);
    }
    return true;
}

bool LoginCodeBook::mark_shown(const QString& token) {
    Code* code = live_code(token);
    if (code == nullptr || code->shown) return false;
    code->shown = true;
    return true;
}

// The pointer leads into the container, so use it before codes are added or removed.
LoginCodeBook::Code* LoginCodeBook::live_code(const QString& token) {
    const auto found = codes.find(token);
    if (found == codes.end() || found->deadline.hasExpired()) return nullptr;
    return &found.value();
}

void LoginCodeBook::forget_expired() {
    for (auto it = codes.begin(); it != codes.end();) {
        if (it->deadline.hasExpired())
            it = codes.erase(it);
        else
            ++it;
    }
}

}  // namespace zavlo::local_service
