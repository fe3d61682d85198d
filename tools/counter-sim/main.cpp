// counter-sim: runs the firmware on the virtual board for a simulated time,
// with timed actions, and prints the facts of the run on stdout.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "hw/rp2040/boot2_flash.h"
#include "sim/board/firmware_link.h"
#include "tools/counter-sim/display_serial.h"
#include "tools/counter-sim/eeprom.h"
#include "tools/counter-sim/firmware_state.h"
#include "tools/counter-sim/interactive.h"
#include "tools/counter-sim/keys.h"
#include "tools/counter-sim/live_link.h"
#include "tools/counter-sim/measurement.h"
#include "tools/counter-sim/options.h"

int main(int argc, char** argv) {
    Settings settings;
    if (std::string problem = parse_command_line(argc, argv, settings); !problem.empty()) {
        std::cerr << "counter-sim: " << problem << "\n(counter-sim --help lists the options)\n";
        return 1;
    }
    if (settings.show_help) {
        print_help(std::cout);
        return 0;
    }
    if (std::string problem = load_eeprom_file(settings); !problem.empty()) {
        std::cerr << "counter-sim: " << problem << '\n';
        return 1;
    }

    sim::Board board(settings.board);
    if (settings.interactive) {
        for (const sim::TimedAction& a : settings.actions) {
            board.schedule(a);
        }
        int status = run_interactive(board, settings);
        if (status != 1) {  // it ran: what was set by hand goes back to the file
            if (const std::string problem = save_eeprom_file(board, settings); !problem.empty()) {
                std::cerr << "counter-sim: " << problem << '\n';
                if (status == 0) status = 1;
            }
        }
        return status;
    }
    board.set_output(&std::cout);
    attach_display_serial_output(board, settings);
    attach_measurement_output(board, settings, std::cout);
    attach_key_output(board, settings);
    attach_eeprom_output(board, settings);
    if (settings.show_digest) {
        board.chip().enable_digest();
        // SIM_WAIT_SKIP=0: every poll of a wait is made, for comparing with the skip
        if (const char* skip = std::getenv("SIM_WAIT_SKIP"); skip != nullptr && skip[0] == '0') {
            board.chip().set_wait_skipping(false);
        }
    }
    for (const sim::TimedAction& a : settings.actions) {
        board.schedule(a);
    }
    if (settings.realtime && !settings.run_time_given) {
        settings.run_time = sim::kNever;
    }
    std::unique_ptr<LiveLink> link;
    try {
        link = attach_live_link(board, settings, std::cout);
    } catch (const std::runtime_error& e) {
        std::cerr << "counter-sim: " << e.what() << '\n';
        return 1;
    }

    int status = 0;
    const auto wall_start = std::chrono::steady_clock::now();
    try {
        board.run(sim::linked_firmware(), settings.run_time);
    } catch (const sim::SimError& e) {
        std::cout << "ERROR " << e.what() << '\n';
        status = 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
    const std::string save_problem = save_eeprom_file(board, settings);

    std::cout << "clk_sys_hz=" << board.chip().sys_hz() << '\n';
    print_display_serial_summary(board, std::cout);
    print_live_link_summary(link.get(), settings, std::cout);
    if (settings.print_state) {
        // The chip beside the firmware: the flash clock the boot block's
        // divider gives at this clk_sys, and resets of the processor alone.
        std::cout << "flash_sck_hz=" << board.chip().sys_hz() / BOOT2_SCK_DIVIDER << '\n';
        std::cout << "flash_rx_sample_delay=" << BOOT2_RX_SAMPLE_DELAY << '\n';
        std::cout << "core_resets=" << board.chip().core_resets() << '\n';
        print_firmware_state(std::cout);
        print_eeprom_state(board, std::cout);
    }
    std::cout << "T=" << sim::format_seconds(board.chip().now()) << (status == 0 ? " END" : " STOPPED") << '\n';
    if (settings.show_speed) {
        const double simulated = static_cast<double>(board.chip().now()) / static_cast<double>(sim::kPsPerS);
        std::cerr << "speed: " << simulated / wall.count() << " simulated s per wall s (" << simulated << " s in "
                  << wall.count() << " s)\n";
    }
    if (settings.show_digest) {
        const sim::Chip::Digest& d = board.chip().digest();
        std::cerr << std::hex << "digest: all=" << d.all << " waits=" << d.waits << std::dec
                  << " accesses=" << d.accesses << " skipped-polls=" << board.chip().skipped_polls() << '\n';
        std::cerr << "shortcuts:";
        for (const sim::Chip::ShortcutCount& c : board.chip().shortcuts_taken()) {
            std::cerr << ' ' << c.kind << '=' << c.taken;
        }
        std::cerr << '\n';
    }
    if (!save_problem.empty()) {
        std::cerr << "counter-sim: " << save_problem << '\n';
        if (status == 0) status = 1;
    }
    return status;
}
