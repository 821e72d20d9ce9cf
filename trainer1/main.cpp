/*
 * Starts trainer 1. The shared runner gets its description and a factory that builds the main
 * window for the given screen height and services.
 */
#include "trainer1/main_window.h"
#include "widgets/trainer_program.h"

int main(int argc, char* argv[]) {
    return klangor::run_trainer_program(
        argc, argv, klangor::trainer1::trainer1_description(),
        [](int screen_height, klangor::WindowServices services) -> std::unique_ptr<klangor::TrainerWindow> {
            return std::make_unique<klangor::trainer1::MainWindow>(screen_height, std::move(services));
        });
}
