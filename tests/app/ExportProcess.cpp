// A backup export in a process of its own, for the tests of what a start
// removes from the temporary folder. It backs up a small library of its own
// making in LIBRARY and stops midway, its working folder copied in part,
// saying "paused <working folder>" on stdout; a line on stdin lets it go on
// (or it is killed there). It then copies the archive to DESTINATION and
// says "done <clips left out>", or "failed <why>".
// Usage: kovi_test_export_process LIBRARY DESTINATION
#include "sync/DataExport.h"
#include "sync/ExportWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <iostream>
#include <string>

using namespace kovi::sync;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY DESTINATION\n", argv[0]);
        return 2;
    }
    const QString library = QFile::decodeName(argv[1]);
    const QString destination = QFile::decodeName(argv[2]);
    QDir().mkpath(library);
    DataExport::Records records;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("picture-%1.png").arg(i);
        QFile asset(library + QLatin1Char('/') + name);
        if (!asset.open(QIODevice::WriteOnly) || asset.write(QByteArray(256 * 1024, char('a' + i))) < 0)
            return 2;
        DataExport::ClipRecord record;
        record.id = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000%1").arg(i);
        record.fileName = name;
        records.records << record;
        records.assets << asset.fileName();
        records.assetOwners << i;
    }

    ExportWorkspace workspace;
    if (!workspace.isValid()) {
        std::printf("failed no workspace\n");
        return 1;
    }
    DataExport::BackupOptions options;
    options.storageRoot = library;
    options.workFolder = workspace.path();
    bool paused = false;
    // The first report after every picture was copied: the folder holds them.
    options.progress = [&](int done, int) {
        if (paused || done <= int(records.assets.size()))
            return;
        paused = true;
        std::printf("paused %s\n", QFile::encodeName(workspace.path()).constData());
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
    };
    const auto archive = DataExport::exportBackup(records, options);
    if (!archive.ok()) {
        std::printf("failed %s\n", archive.error().description().toUtf8().constData());
        return 1;
    }
    QFile::remove(destination);
    if (!QFile::copy(archive.value().path, destination)) {
        std::printf("failed the archive could not be copied\n");
        return 1;
    }
    std::printf("done %d\n", int(archive.value().skipped.size()));
    return 0;
}
