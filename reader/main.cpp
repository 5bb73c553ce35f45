// Tavrin: reads an MMC card's whole raw volume into a card image file.

#include "Application.h"
#include "DesktopDisks.h"
#include "Unit1.h"
#include "VolumeBackend.h"

int main(int argc, char** argv) {
    cardui::Application app(argc, argv, "tavrin");
    return cardui::runGuarded([&app] {
        const std::unique_ptr<card::VolumeBackend> backend =
            card::makeSystemVolumeBackend(carddesktop::makeDesktopDiskAccess());
        TForm1 form(*backend);
        form.show();
        return app.exec();
    });
}
