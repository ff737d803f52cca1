// The service executable as a child process, and what it prints.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zavlo::test {

class ServiceProcess {
  public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts `program` with `arguments` and waits until it says where it listens.
    bool start(const QString& program, const QStringList& arguments, QString* error);
    // scheme://address:port where it listens.
    const QString& origin() const { return listening; }
    // Everything it printed on standard output so far.
    QString output();
    // Waits until the output holds `text` after position `from`; its position, or -1.
    qsizetype wait_for_output(const QString& text, qsizetype from = 0);

  private:
    QProcess process;
    QByteArray printed;
    QString listening;
};

}  // namespace zavlo::test
