// The login codes the service has issued, kept in memory only.
#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

namespace zavlo::local_service {

enum class CodeStatus { waiting, scanned, done, expired };

// The text a check reply carries for each status.
QString status_text(CodeStatus status);

// A new unguessable token: 128 bits from the system's cryptographic source, as hex.
QString new_token();

class LoginCodeBook {
  public:
    // A code lives `lifetime` from its creation, and a completed login as long again from its
    // confirmation; `capacity` bounds the live codes so that a flood of creates cannot grow memory.
    explicit LoginCodeBook(std::chrono::milliseconds lifetime, qsizetype capacity = 10000);

    // A new waiting code, or nothing when the book is full.
    std::optional<QString> create();
    // Unknown and timed-out tokens read as expired.
    CodeStatus status(const QString& token) const;
    // A waiting code becomes scanned; true while the code can still be confirmed.
    bool mark_scanned(const QString& token);
    // A waiting or scanned code becomes done; true when the code is done afterwards.
    bool confirm(const QString& token);
    // Records that the code's picture was handed out; true only the first time, for a live code.
    bool mark_shown(const QString& token);

    std::chrono::milliseconds code_lifetime() const { return lifetime; }

  private:
    struct Code {
        CodeStatus status;
        QDeadlineTimer deadline;
        bool shown = false;
    };
    Code* live_code(const QString& token);
    void forget_expired();

    std::chrono::milliseconds lifetime;
    qsizetype capacity;
    QHash<QString, Code> codes;
};

}  // namespace zavlo::local_service
