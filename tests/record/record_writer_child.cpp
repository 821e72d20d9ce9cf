// Writes trainer 1 attempts into the record given as its argument, one after another, and prints each
// attempt's number once it is stored; it runs until it is killed.
#include "record/training_record.h"

#include "record_fixtures.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_writer_child RECORD\n");
        return 2;
    }
    klangor::TrainingRecord record(QString::fromLocal8Bit(argv[1]));
    const auto child = record.add_child(QStringLiteral("Kai"));
    const auto session = child ? record.start_session(*child, klangor::Program::klangor1, 0) : std::nullopt;
    if (!session) {
        return 1;
    }
    std::printf("session %lld\n", static_cast<long long>(*session));
    std::fflush(stdout);
    for (int n = 0;; ++n) {
        if (!record.add_attempt(*session, klangor::trainer1_attempt(n))) {
            return 1;
        }
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
