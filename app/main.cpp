// lh: the client program. A UI library registers its runner (RegisterUiRunner) before main runs, from a static
// initializer; link it whole so that the initializer is kept.

#include "app/ClanternhallApp.h"

int main() {
    ClanternhallApp app;
    app.InitInstance();
    return 1;
}
