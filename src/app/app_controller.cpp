#include "app/app_controller.h"

#include "login/wx_login_window.h"
#include "ui/main_window.h"

namespace zavlo {

Json user_record_of(const Json& login_record) {
    if (login_record.is_object()) {
        const auto user = login_record.find("user");
        if (user != login_record.end() && user->is_object()) return *user;
    }
    return login_record;
}

App::App() : auth(std::make_unique<WxLoginWindow>()) {
    // Direct connection: on_auth runs inside the emission, before the login window arms its close.
    QObject::connect(auth.get(), &WxLoginWindow::login_success, auth.get(),
                     [this](const JsonPayload& record) { on_auth(record.value); });
    auth->show();
}

// The main window goes first (it stops its audio streams), then the login window.
App::~App() {
    main.reset();
    auth.reset();
}

void App::on_auth(const Json& login_record) {
    main = std::make_unique<MainWindow>(user_record_of(login_record));
    main->show();
}

}  // namespace zavlo
