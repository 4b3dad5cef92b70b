// What a long message list costs in the window: the memory of its rows, and the time a sort
// by a column and a filter take in the real grid (its sort-and-filter proxy and table view).
//
// Rows are made as a large mailbox gives them (addresses that repeat, subjects that differ,
// a tenth with non-ASCII names, dates over twenty years). The peers, in the same run: for
// memory, the same rows held as the list once held them (a MessageRow of seven QStrings
// each); for time, a stable sort of the same cells as QStrings compared with case ignored
// (what a sort costs when every text is at hand), and a scan of them for the filter text.
//
//   list_rows_bench [rows] [rounds]    (default 1,000,000 and 3; offscreen unless a display
//                                        is named in QT_QPA_PLATFORM)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "messagelist/list_job.h"
#include "messagelist/message_list_model.h"
#include "ui/message_filter_proxy.h"
#include "ui/tarnell_grid_ctrl.h"

namespace {

using namespace vp;

// The process's resident size now, in bytes.
double ResidentBytes() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 : 0;
}

std::vector<MessageRow> MakeRows(int count) {
    std::mt19937 random(7);
    static const char* const kWords[] = {"report", "meeting", "invoice", "holiday", "budget",
                                         "draft",  "review",  "lunch",   "release", "question"};
    static const char* const kNames[] = {"Ann Smith", "Bob Jones", "Carl Berg", "Dora Maier",
                                         "Eve Adams"};
    std::vector<MessageRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        MessageInfo info;
        const unsigned sender = random() % 5000;
        info.from = i % 10 == 0
                        ? QStringLiteral("\"Jörg Müller %1\" <joerg%1@example.de>").arg(sender)
                        : QStringLiteral("\"%1\" <user%2@example.org>")
                              .arg(QString::fromUtf8(kNames[sender % 5]))
                              .arg(sender);
        info.to = i % 3 == 0
                      ? QStringLiteral("me@example.net")
                      : QStringLiteral("me@example.net, team%1@example.net").arg(random() % 50);
        info.subject = QStringLiteral("Re: %1 %2 for week %3")
                           .arg(QString::fromUtf8(kWords[random() % 10]),
                                QString::fromUtf8(kWords[random() % 10]))
                           .arg(random() % 53);
        info.dateText = QStringLiteral("%1/%2/%3 %4:%5:%6")
                            .arg(random() % 12 + 1, 2, 10, QChar(u'0'))
                            .arg(random() % 28 + 1, 2, 10, QChar(u'0'))
                            .arg(2004 + random() % 20)
                            .arg(random() % 24, 2, 10, QChar(u'0'))
                            .arg(random() % 60, 2, 10, QChar(u'0'))
                            .arg(random() % 60, 2, 10, QChar(u'0'));
        info.hasAttachments = random() % 5 == 0;
        rows.push_back(MakeMessageRow(info, static_cast<std::uint32_t>(i)));
    }
    return rows;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Seconds(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as it is measured
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    // Memory: the rows as the list keeps them, then the grid over them, against the rows as
    // plain MessageRows.
    const double before = ResidentBytes();
    MessageListModel model;
    {
        std::vector<MessageRow> batch;
        for (MessageRow& row : MakeRows(count)) {
            batch.push_back(std::move(row));
            if (batch.size() == 10000) {
                model.AddRows(std::move(batch));
                batch.clear();
            }
        }
        model.AddRows(std::move(batch));
    }
    const double withModel = ResidentBytes();
    ui::CTarnellGridCtrl grid;
    grid.SetMessageModel(&model);
    grid.resize(1200, 800);
    grid.show();
    QApplication::processEvents();
    const double withGrid = ResidentBytes();
    std::vector<MessageRow> plain = MakeRows(count);
    const double withPlain = ResidentBytes();
    std::printf("rows: %d\n", count);
    std::printf(
        "memory per row: list %.0f B, grid over it %.0f B more; plain MessageRows (peer) "
        "%.0f B; ratio %.2f\n",
        (withModel - before) / count, (withGrid - withModel) / count,
        (withPlain - withGrid) / count, (withModel - before) / (withPlain - withGrid));

    // Time: a click on a caption sorts the grid; typing in a filter box filters it.
    ui::MessageFilterProxy* proxy = grid.Proxy();
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"sort by Subject",
         [&] { grid.sortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder); }},
        {"sort by From",
         [&] { grid.sortByColumn(MessageListModel::FromColumn, Qt::DescendingOrder); }},
        {"sort by Date/Time",
         [&] { grid.sortByColumn(MessageListModel::DateColumn, Qt::AscendingOrder); }},
        {"sort by S.No.",
         [&] { grid.sortByColumn(MessageListModel::SerialColumn, Qt::AscendingOrder); }},
        {"filter From \"müller 12\"",
         [&] {
             proxy->SetColumnFilter(MessageListModel::FromColumn, QStringLiteral("müller 12"));
         }},
        {"filter To \"team4\" too",
         [&] { proxy->SetColumnFilter(MessageListModel::ToColumn, QStringLiteral("team4")); }},
        {"clear the filters", [&] { proxy->ClearFilters(); }},
        {"filter Subject \"budget\"",
         [&] {
             proxy->SetColumnFilter(MessageListModel::SubjectColumn, QStringLiteral("BUDGET"));
         }},
        {"clear the filters", [&] { proxy->ClearFilters(); }},
    };
    std::vector<std::vector<double>> times(steps.size());
    std::vector<int> shown(steps.size());
    std::vector<double> peerSort;
    std::vector<double> peerFilter;
    std::vector<QString> subjects;
    subjects.reserve(plain.size());
    for (const MessageRow& row : plain) {
        subjects.push_back(row.subject);
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            times[i].push_back(Seconds([&] {
                steps[i].run();
                QApplication::processEvents();
            }));
            shown[i] = proxy->rowCount();
        }
        std::vector<int> order(subjects.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        peerSort.push_back(Seconds([&] {
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return QString::compare(subjects[static_cast<std::size_t>(a)],
                                        subjects[static_cast<std::size_t>(b)],
                                        Qt::CaseInsensitive) < 0;
            });
        }));
        int matches = 0;
        peerFilter.push_back(Seconds([&] {
            for (const QString& subject : subjects) {
                matches += subject.contains(QStringLiteral("BUDGET"), Qt::CaseInsensitive) ? 1 : 0;
            }
        }));
        if (matches == 0) {
            std::printf("the filter peer found nothing\n");
            return 1;
        }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::printf("%-28s median %.3f s, %d rows shown\n", steps[i].what, Median(times[i]),
                    shown[i]);
    }
    std::printf(
        "peer: stable sort of the subjects as QStrings, median %.3f s; scan of them for "
        "\"BUDGET\", median %.3f s\n",
        Median(peerSort), Median(peerFilter));
    std::printf("sort by Subject against the peer sort: %.2f\n",
                Median(times[0]) / Median(peerSort));
    return 0;
}
