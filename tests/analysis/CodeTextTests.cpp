/*
 * Pins down how text is told apart as code or prose, from single lines up to the keywords a text
 * lends. The tests climb one step at a time: isCodeLine judges one line, isMostlyCode a whole
 * text, codeToolName names what a code text is, and keywordNouns turns a text into keywords
 * without reading its code lines as prose. Three of the four tests loop over rows with the
 * expected answer beside the text, so a new case is one more row. No test changes state another
 * one reads, so they run in any order.
 */
#include "AnalyzerFixture.h"
#include "analysis/CodeText.h"

#include <gtest/gtest.h>

using namespace kovi;

// Each kind of line a code, configuration, shell or log text is made of, and
// the prose lines that look closest to them.
TEST(CodeText, LinesOfCodeConfigurationCommandsAndLogsAreToldFromProse)
{
    // Some rows come in near pairs that share their first word, and both must hold: node
    // ./server.js --port 3000 is a command while node of the network, and the first is prose, and
    // FROM clips is code while FROM 9 AM TO 5 PM is not. Leading spaces alone decide nothing: the
    // indented count += 1 is code, the indented line about tomatoes is not. When a rule is widened
    // for one row, look at its partner too.
    const std::pair<const char*, bool> lines[] = {
        {"for (const Item& item : basket.items()) {", true},
        {"import os", true},
        {"from pathlib import Path", true},
        {"def load_settings(path):", true},
        {"with open(path) as handle:", true},
        {"#include <vector>", true},
        {"let mut count = 0", true},
        {"version: \"3.8\"", true},
        {"services:", true},
        {"    image: nginx:latest", true},
        {"restart: unless-stopped", true},
        {"name = \"kovi\"", true},
        {"[alias]", true},
        {"[remote \"origin\"]", true},
        {"[[bin]]", true},
        {"  co = checkout", true},
        {"$ sudo apt install ripgrep", true},
        {"anna@laptop:~/src$ git push --force-with-lease origin main", true},
        {"git log --oneline --graph", true},
        {"node ./server.js --port 3000", true},
        {"node of the network, and the first", false},
        {"% of the budget went to the roof", false},
        {"2025-03-14 08:12:01 INFO server listening on 127.0.0.1:8080", true},
        {"2025-03-14T08:12:01Z [INFO] worker started", true},
        {"2025/03/14 08:12:01 [notice] 1234#1234: signal process started", true},
        {"[    0.000000] Linux version 6.1.0-18-amd64", true},
        {"Mar 14 08:12:01 laptop kernel: usb 1-1: new device", true},
        {"[ERROR] disk quota exceeded", true},
        {"Hit:1 http://deb.debian.org/debian bookworm InRelease", true},
        {"SELECT name, price FROM orders WHERE total > 10", true},
        {"ORDER BY created_at DESC", true},
        {"RUN pip install -r requirements.txt", true},
        {"for f in *.jpg; do", true},
        {"Traceback (most recent call last):", true},
        {"ModuleNotFoundError: No module named 'requests'", true},
        {"WARN  cache directory missing, creating it", true},
        {"E/AndroidRuntime: FATAL EXCEPTION: main", true},
        {"WARNING: High voltage", false},
        {"INFO POINT", false},
        {"SET MENU 25", false},
        {"FROM 9 AM TO 5 PM", false},
        {"LIMIT 2 PER CUSTOMER", false},
        {"ADD TO CART", false},
        {"INFO: listening on :8080", true},
        {"EXPOSE 8080", true},
        {"FROM clips", true},
        {"LIMIT 20;", true},
        {"The children walked along the quiet river.", false},
        {"Ideas for the garden: tomatoes, basil, a fence and a small pond.", false},
        {"Lemon cake: beat 3 eggs with 200 g of sugar", false},
        {"Soup and bread 4.50", false},
        {"Weekend in New York: museums, pizza and a ferry.", false},
        {"# Garden plan", false},
        {"Call the plumber at 10:30 about the sink.", false},
        {"2025-03-14 10:30 dentist appointment", false},
        {"09:00 Breakfast at the hotel", false},
        {"Espresso 2.50", false},
        {"  Then water the plants on the balcony every morning.", false},
        {"  - cherry tomatoes", false},
        {"  - [ ] repot the basil", false},
        {"    count += 1", true},
        {"  tomatoes by the fence", false},
        {"todo: call mum", false},
        {"      - \"8080:80\"", true},
        {"", false},
    };
    // EXPECT rather than ASSERT lets the loop go on after a wrong row, so one run shows every line
    // a changed rule breaks.
    for (const auto& [line, code] : lines)
        EXPECT_EQ(analysis::isCodeLine(QString::fromUtf8(line)), code) << line;
}

// The decision is made for the whole text: what most of its lines are.
TEST(CodeText, ATextIsCodeWhenMostOfItsLinesAreAndTheOutputOfACommandCountsWithIt)
{
    // The two expectations hang together: the tool is looked at only when mostlyCode is true, so
    // in a prose row it says nothing.
    struct Case {
        const char* text;
        bool mostlyCode;
        const char* tool;
    };
    // The texts test the balance between lines. In the trip text one command stands between two
    // sentences, one line of three, and the whole stays prose; in the two-line nginx log both
    // lines are log lines and it is code. The article about the reading room starts a line with
    // node, and the last two rows use words such as struct, thread and class, so one word that
    // code also uses must not tip a text.
    const Case cases[] = {
        {"import os\nfrom pathlib import Path\n\ndef main():\n    print(Path.home())", true, "python"},
        {"version: \"3.8\"\nservices:\n  web:\n    image: nginx:latest\n    ports:\n      - \"8080:80\"", true, "docker"},
        {"[alias]\n  co = checkout\n  st = status\n[push]\n  default = current", true, "git"},
        {"2025/03/14 08:12:01 [notice] 1234#1234: signal process started\n"
         "2025/03/14 08:12:02 [notice] 1234#1234: worker process 1240 exited with code 0",
         true, "nginx"},
        {"[    0.000000] Linux version 6.1.0-18-amd64\n[    0.004000] BIOS-provided physical RAM map:", true, ""},
        {"FROM python:3.12-slim\nWORKDIR /app\nRUN pip install -r requirements.txt\nCMD [\"python\", \"app.py\"]", true,
         "docker"},
        {"Traceback (most recent call last):\n  File \"app.py\", line 3, in <module>\n    main()\n"
         "NameError: name 'main' is not defined",
         true, "python"},
        // An apt session: the output lines are no sentences and go with the command.
        {"$ sudo apt update\nHit:1 http://deb.debian.org/debian bookworm InRelease\n"
         "Reading package lists... Done\nBuilding dependency tree... Done\n"
         "12 packages can be upgraded. Run 'apt list --upgradable' to see them.",
         true, ""},
        // Prose around one command keeps its prose.
        {"Before the trip, update the laptop:\n$ sudo apt update\nThen pack the charger and the camera.", false, ""},
        {"Ten quiet beaches for a winter holiday\nhttps://www.example.com/articles/2025/03/item_42", false, ""},
        // A wrapped article whose line begins with a tool's English name.
        {"The library opened a new reading room for the\nnode of the city's old tram lines, near the\n"
         "harbour and the market hall",
         false, ""},
        {"# Garden plan\nTomatoes by the fence and basil near the door.\nA small pond for the frogs.", false, ""},
        {"Note: call the plumber about the leaking kitchen sink on Monday.", false, ""},
        {"Garden\n  tomatoes by the fence\n  basil near the door\n  a small pond", false, ""},
        {"todo: call mum\ndentist: tuesday\nbank: pay rent", false, ""},
        // Prose that speaks of code, types, threads and stars is prose.
        {"The type of struct we used at work was fine.\nAt the station (platform 4) the train was late.\n"
         "Exception in thread of the argument: the second chapter.",
         false, ""},
        {"Mar 3 was sunny. We walked to the harbour and back.\nThe class met at noon: we read a poem.", false, ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(analysis::isMostlyCode(text), c.mostlyCode) << c.text;
        // Goes by the table and not by what isMostlyCode returned, so a wrong verdict does not
        // hide a wrong name.
        if (c.mostlyCode)
            EXPECT_EQ(analysis::codeToolName(text), QString::fromUtf8(c.tool)) << c.text;
    }
}

// Follows the decisions into their use. keywordNouns is given code only, then prose with a command
// inside, then one text with and without its indentation, and the nouns it returns show which
// lines it read.
TEST(CodeText, ACodeTextLendsAtMostItsToolAndAProseTextTheNounsOfItsProseLines)
{
    const analysis::TextAnalysis& text = test::dictionaryTextAnalysis();
    // Comparing the whole list, not just asking for python, also proves that os, sys, main and
    // path were left out. The name appears nowhere in the text, so it can only come from the shape
    // of the lines.
    EXPECT_EQ(analysis::keywordNouns(text, QStringLiteral("import os\nimport sys\n\ndef main():\n    return os.path")),
              QStringList{QStringLiteral("python")});
    // Environment, port, volume and data are ordinary English nouns, so an empty list means that
    // the text was taken for configuration and not searched for nouns.
    EXPECT_TRUE(analysis::keywordNouns(text, QStringLiteral("environment:\n  - PATH=/usr/bin\nports:\n  - 8080:80\n"
                                                             "volumes:\n  - data:/var/lib/data"))
                    .isEmpty());

    // One command between two sentences: the text as a whole is prose, so the sentences are read
    // and the command is left out on its own. Worker and signal in the command are nouns, so a
    // dictionary check alone would let them through.
    const QStringList prose = analysis::keywordNouns(
        text, QStringLiteral("Before the trip, update the laptop:\n$ sudo apt install worker signal\n"
                             "Then pack the charger and the camera."));
    for (const char* noun : {"trip", "laptop", "charger", "camera"})
        EXPECT_TRUE(prose.contains(QLatin1String(noun))) << noun << " in " << prose.join(u',').toStdString();
    // These stand only in the command line, so finding one means that the line was read as prose.
    for (const char* word : {"worker", "signal", "sudo", "apt"})
        EXPECT_FALSE(prose.contains(QLatin1String(word))) << word << " in " << prose.join(u',').toStdString();

    // A note's indented block shows as code only as written: its plain text
    // has lost the indentation.
    const QString written = QStringLiteral("Steps:\n    make -j4 build\n    make -j4 test\n    make -j4 install");
    // The same four lines without the leading spaces; passed alone, nothing in them marks the make
    // lines as an indented block.
    const QString plain = QStringLiteral("Steps:\nmake -j4 build\nmake -j4 test\nmake -j4 install");
    // Without this check the next one would prove little, since a text with no nouns at all would
    // also give an empty list.
    EXPECT_FALSE(analysis::keywordNouns(text, plain).isEmpty());
    // Only the third argument is new against the call before, so the indentation it carries must
    // be what empties the list.
    EXPECT_TRUE(analysis::keywordNouns(text, plain, written).isEmpty());
}

// Each common language, configuration format and tool a text plainly is
// lends its name, from the text's shape or its commands; a name inside a
// path, a file name or a comment of another tool's text lends nothing.
TEST(CodeText, ACodeTextLendsTheNameOfWhatItIs)
{
    // Several tools appear in more than one form: systemd as a unit file, a command, a journal and
    // a status page, ssh as a configuration, a session and a log. The Rust function and the
    // TypeScript interface stop at an open brace, so a name must be found in a cut-out piece too.
    // In the journal of three lines, two come from systemd and one from sshd, so systemd wins two
    // to one. A rule loosened for one row can claim another, so run the whole table after a
    // change.
    const struct {
        const char* text;
        const char* tool;
    } cases[] = {
        {"fn main() {\n    let mut total = 0;\n    println!(\"{total}\");\n}", "rust"},
        {"use std::collections::HashMap;\n\nfn count(words: &[&str]) -> HashMap<&str, usize> {", "rust"},
        {"const fs = require('fs');\nconst data = fs.readFileSync('a.txt');\nconsole.log(data.length);", "javascript"},
        {"export interface Clip {\n  id: string;\n  tags: string[];\n}\nexport function titleOf(c: Clip): string {",
         "typescript"},
        {"SELECT title, count(*)\nFROM clips\nWHERE kind = 'note'\nGROUP BY title\nORDER BY 2 DESC;", "sql"},
        {"package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hello\")\n}", "golang"},
        {"public class Main {\n    public static void main(String[] args) {\n        System.out.println(\"hi\");\n    }\n}",
         "java"},
        {"#include <iostream>\n\nint main() {\n    std::cout << 42 << std::endl;\n}", "cpp"},
        {"[Unit]\nDescription=Nightly backup\n\n[Service]\nExecStart=/usr/local/bin/backup\n\n[Install]\n"
         "WantedBy=multi-user.target",
         "systemd"},
        {"apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 2", "kubernetes"},
        {"$ kubectl get pods -n web\nNAME                   READY   STATUS\nweb-6d4cf56db6-x2x   1/1     Running",
         "kubernetes"},
        {"DATABASE_URL=postgres://localhost/app\nSECRET_KEY=changeme\n# mail\nSMTP_PORT=587", "env"},
        {"{\n  \"name\": \"site\",\n  \"version\": \"1.0.0\",\n  \"scripts\": {\n    \"build\": \"vite build\"\n  }\n}", "npm"},
        {"Host photos\n    HostName 192.168.1.20\n    User anna\n    IdentityFile ~/.ssh/id_ed25519", "ssh"},
        {"$ ssh anna@nas.local\nLast login: Mon Mar 10 08:12:01 2025\nanna@nas:~$ df -h", "ssh"},
        {"$ cargo build --release\n   Compiling photo-sorter v0.3.1 (/home/anna/src/photo-sorter)\n"
         "    Finished release [optimized] target(s) in 12.04s",
         "cargo"},
        {"$ ffmpeg -i talk.mkv -c:v libx264 -crf 23 talk.mp4\nffmpeg version 5.1.6 Copyright (c) 2000-2024", "ffmpeg"},
        {"$ sudo systemctl restart nginx\n$ systemctl status nginx\n  Active: active (running)", "systemd"},
        {"server {\n    listen 80;\n    server_name example.org;\n    location / {\n        proxy_pass http://127.0.0.1:8080;\n"
         "    }\n}",
         "nginx"},
        // A disk-usage session: the paths name tools it is not.
        {"$ sudo du -sh /var/log/*\n1.2G\t/var/log/nginx\n300M\t/var/log/journal\n12K\t/var/log/python3\n"
         "$ df -h /\n/dev/nvme0n1p2  468G  401G   44G  91% /",
         ""},
        {"#!/bin/bash\nset -euo pipefail\nfor f in *.jpg; do\n  convert \"$f\" -resize 50% \"small-$f\"\ndone", "bash"},
        {"$ ls ~/src\ndocker-notes.txt  python-scripts  rust-book", ""},
        // Go without its package line or a short declaration.
        {"type Basket struct {\n\tfruit []string\n}\n\nfunc (b *Basket) Count() int {\n\treturn len(b.fruit)\n}",
         "golang"},
        {"func (s Shelf) Label() string {\n\treturn s.name\n}", "golang"},
        {"package shop\n\ntype Item struct {\n\tName  string\n\tPrice float64\n}", "golang"},
        {"type Reader interface {\n\tRead(p []byte) (n int, err error)\n}\n\nfunc Copy(r Reader) error {\n\treturn nil\n}",
         "golang"},
        // A Java stack trace.
        {"Exception in thread \"worker-2\" java.lang.IllegalStateException: queue closed\n"
         "\tat org.example.jobs.Queue.take(Queue.java:88)\n\tat org.example.jobs.Worker.run(Worker.java:31)",
         "java"},
        {"java.io.FileNotFoundException: settings.xml\n\tat java.base/java.io.FileInputStream.open0(Native Method)\n"
         "\tat com.example.App.load(App.java:17)\nCaused by: java.nio.file.NoSuchFileException: settings.xml",
         "java"},
        // A journal names the program most of its lines come from.
        {"Apr 12 07:01:09 pi sshd[811]: Failed password for invalid user admin from 203.0.113.9 port 40022 ssh2\n"
         "Apr 12 07:01:11 pi sshd[811]: Connection closed by invalid user admin 203.0.113.9 port 40022 [preauth]",
         "ssh"},
        {"2025-04-12T07:00:00+0200 pi systemd[1]: Starting Rotate log files...\n"
         "2025-04-12T07:00:01+0200 pi systemd[1]: logrotate.service: Deactivated successfully.\n"
         "2025-04-12T07:00:01+0200 pi sshd[902]: Server listening on 0.0.0.0 port 22.",
         "systemd"},
        {"● backup.service - Nightly backup\n     Loaded: loaded (/etc/systemd/system/backup.service; enabled)\n"
         "     Active: inactive (dead)",
         "systemd"},
        {"PermitRootLogin no\nPasswordAuthentication no\nAllowUsers anna", "ssh"},
        // Other usual shapes.
        {"class Invoice:\n    def __init__(self, total):\n        self.total = total", "python"},
        {"#[derive(Debug, Clone)]\nstruct Point {\n    x: f64,\n    y: f64,\n}", "rust"},
        {"module.exports = {\n  entry: './src/index.js',\n  mode: 'production',\n};", "javascript"},
        {"#include <algorithm>\n\nclass Queue {\npublic:\n    void push(int v);\n};", "cpp"},
        {"#include <stdio.h>\n\nint main(void) {\n    printf(\"%d\\n\", 42);\n}", ""},
    };
    // codeToolName is called straight away here, without isMostlyCode before it, so it must cope
    // with each text by itself. The texts are decoded as UTF-8 because one holds a round bullet,
    // which takes three bytes and would become three wrong characters if read as Latin-1.
    for (const auto& c : cases)
        EXPECT_EQ(analysis::codeToolName(QString::fromUtf8(c.text)), QString::fromUtf8(c.tool)) << c.text;
}
