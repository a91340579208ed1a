#pragma once
// What an import of files handed to Kovi came to, as every door that takes
// files reports it: how many became clips, and each one that did not, with why.
#include <QList>
#include <QStringList>

namespace kovi::ingest {

struct ImportReport {
    int saved = 0;
    QStringList refused; // "<path>: <why>", in the order the files were given
    struct Refusal {
        QString path;
        QString why;
    };
    QList<Refusal> refusals; // the same, in parts

    // The one exit rule of the doors that take files: they fail when they
    // were handed files and saved none of them. What was refused is named
    // either way.
    bool failed() const { return saved == 0 && !refused.isEmpty(); }
};

} // namespace kovi::ingest
