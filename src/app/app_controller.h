#pragma once

#include <memory>

#include "service/json.h"

namespace zavlo {

class MainWindow;
class WxLoginWindow;

// Leads one pass from the login window to the main window and owns both until the pass ends.
class App {
  public:
    App();  // creates and shows the login window
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Builds and shows the main window from the record's user part. Runs at most once per pass,
    // since the login window reports success at most once.
    void on_auth(const Json& login_record);

    // After a login the login window only hides itself; it lives as long as the controller.
    std::unique_ptr<WxLoginWindow> auth;
    std::unique_ptr<MainWindow> main;
};

// The `user` member when it is an object, else the whole record.
Json user_record_of(const Json& login_record);

}  // namespace zavlo
