#pragma once

#include <QByteArray>
#include <QIODevice>

namespace zavlo {

// A request body that can be read through once and never rewound. Qt sends a request again when
// the server closes the connection without a reply; with this body it cannot, and reports
// ContentReSendError instead, so a request that may have taken effect is never repeated.
class OneShotBody : public QIODevice {
  public:
    explicit OneShotBody(QByteArray bytes, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    bool reset() override;

  protected:
    qint64 readData(char* out, qint64 max_length) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray bytes_;
    qint64 offset_ = 0;
    bool read_started_ = false;
};

}  // namespace zavlo
