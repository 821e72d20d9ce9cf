// One sync round of the record given as its argument, configured like a program (KLANGOR_SHARED_RECORD).
// With "before N" or "after N" it stops around the commit of attempt batch N, says "held", and waits for
// stdin to close, so a test can kill it right there. Prints the round's state and counts at the end.
#include "record/record_sync.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: record_sync_child RECORD [before|after BATCH]\n");
        return 2;
    }
    const QString record = QString::fromLocal8Bit(argv[1]);
    klangor::RecordSync::Hooks hooks;
    if (argc == 4) {
        const int held_batch = std::atoi(argv[3]);
        auto hold = [held_batch](int batch) {
            if (batch == held_batch) {
                std::printf("held\n");
                std::fflush(stdout);
                std::string line;
                std::getline(std::cin, line);
            }
        };
        (std::strcmp(argv[2], "before") == 0 ? hooks.before_commit : hooks.after_commit) = hold;
    }
    klangor::RecordSync sync(record, klangor::load_shared_record_config(record), hooks);
    const klangor::RecordSync::Result result = sync.sync_once();
    std::printf("state %d sent %d batches %d waiting %d\n", static_cast<int>(result.status.state),
                result.sent, result.batches, result.status.waiting);
    std::fprintf(stderr, "%s\n", result.status.notice.toLocal8Bit().constData());
    return result.status.state == klangor::SyncStatus::State::current ? 0 : 1;
}
