/*
 * Holds the program's command table and builds the help texts and the production-log class from
 * it. commands() builds the table once and hands out the same list on every call. programHelp
 * lists every entry, commandHelp expands one entry, and groupHelp lists the multi-word entries
 * under a shared first word. Each of these, and recordCounts, finds a command through the
 * space-joined name that name() builds. printLine is the one output routine here: it writes a
 * finished line and flushes it at once.
 */
#include "cli/commands.h"

#include <sstream>

#include "link/link_options.h"
#include "sim/sim_driver.h"

namespace vorn::cli {

// Joins the words with one space between them, so {"table", "read"} gives "table read" and an
// empty word list gives an empty string. recordCounts and the help builders compare and print this
// joined form, not the separate words.
std::string Command::name() const {
    std::string n;
    for (const auto& w : words) n += (n.empty() ? "" : " ") + w;
    return n;
}

// Classifies by the whole joined name, so "table normalize" matches only that entry, and every
// other "table" command falls through to Check. A name found in neither list, including one that
// is not in the table at all, also ends as Check. For example, "table read" gives Check, "avr isp"
// gives Board and "report" gives nullopt.
std::optional<finalize::Counts> recordCounts(const Command& c) {
    const std::string name = c.name();
    // The nullopt list is tried first. No name appears in both lists, so the order only saves
    // comparisons.
    for (const char* n : {"adapters", "report", "table normalize"})
        if (name == n) return std::nullopt;
    // "avr isp" and "avr bootloader" are listed one by one, because a bare "avr" never equals a
    // joined name of two words.
    for (const char* n :
         {"upload", "fpga-update", "finalize", "avr isp", "avr bootloader", "production"})
        if (name == n) return finalize::Counts::Board;
    // Everything else talks to a board without finishing it, such as ready, query, set and the
    // table commands other than normalize.
    return finalize::Counts::Check;
}

// A function-local static is initialised once, on the first call. C++11 makes that first
// initialisation thread-safe, and the returned reference stays valid until the program ends. The
// order of the entries is the order in which programHelp lists them.
const std::vector<Command>& commands() {
    // Each entry fills Command's fields in declaration order: words, synopsis, summary, help,
    // options, minArgs, maxArgs, needsDriver, run. The options marked true are exactly those whose
    // help shows a value after them (--timeout MS, --template CSV, --core N). minArgs and maxArgs
    // count the positional arguments: "set" takes exactly 2 (N V), and "report" takes 1 to
    // SIZE_MAX, so it accepts any number of LOG files. needsDriver is false only for "table
    // normalize" and "report", the two whose help says they need no board.
    static const std::vector<Command> list = {
        {{"adapters"},
         "[--json]",
         "list the adapters the driver finds",
         "Lists the USB-serial adapters the chosen driver finds, one a line: index, serial\n"
         "text, description, the latency timer in force (\"latency 16 ms\": how long a\n"
         "short reply may wait in the adapter) and the event character (\"event char 0x0d\":\n"
         "a reply is passed on as soon as this character of it arrives; \"event char off\"),\n"
         "each \"unknown\" where the driver cannot tell (Linux lets nobody read the event\n"
         "character back), separated by tabs. A board command chooses one of them with\n"
         "--device SERIAL or --index N (default: the first).\n"
         "\n"
         "Options:\n"
         "  --json   one JSON object: {\"driver\": ..., \"adapters\": [{\"index\", \"serial\",\n"
         "           \"description\", \"latency_ms\" (null when unknown), \"event_char\" (the\n"
         "           character's code, false when off, null when unknown)}, ...]}\n"
         "\n"
         "Exit status 3 when no adapter is found (the JSON list is then empty).\n",
         {{"--json"}},
         0,
         0,
         true,
         runAdapters},
        {{"ready"},
         "",
         "wait until the board answers",
         "Asks the board \"253?\" until a reply contains 253: at most 26 times, 250 ms\n"
         "apart, each reply awaited 500 ms. Prints the reply that showed the board ready.\n"
         "\n"
         "Exit status 4 when the board never answered, 5 when the adapter went away.\n",
         {},
         0,
         0,
         true,
         runReady},
        {{"send"},
         "TEXT [--timeout MS] [--lines N]",
         "send a command line, print the board's lines up to one beginning with \"#\"",
         "Sends TEXT and a carriage return, then prints every line the board writes,\n"
         "up to and including the first one that begins with \"#\" (the board's last\n"
         "line after RLD, UPD 2=1!, EPS=9! or 9960=10!). Control bytes are left out of\n"
         "the printed lines. TEXT may not hold control characters: one command a run.\n"
         "\n"
         "Options:\n"
         "  --timeout MS   give up MS milliseconds after sending (default 10000)\n"
         "  --lines N      also end after N lines (for a command answered by one line,\n"
         "                 --lines 1)\n"
         "\n"
         "Exit status 4 when the time ran out first (the lines that came are printed).\n",
         {{"--timeout", true}, {"--lines", true}},
         1,
         1,
         true,
         runSend},
        {{"query"},
         "N [--value]",
         "ask parameter N, print the reply",
         "Sends \"N?\" and prints the reply line as received, control bytes visible (a\n"
         "carriage return as \\r), or -9999 when no complete line came within 500 ms.\n"
         "\n"
         "Options:\n"
         "  --value   print only the number after \"=\" in the reply\n"
         "\n"
         "Exit status 4 without a reply; 6 with --value when the reply holds no number.\n",
         {{"--value"}},
         1,
         1,
         true,
         runQuery},
        {{"set"},
         "N V [--ack] [--wen]",
         "set parameter N to V",
         "Sends \"N=V\". Without --ack no reply is read: exit status 0 says the line was\n"
         "written.\n"
         "\n"
         "Options:\n"
         "  --ack   send \"N=V!\" and print the board's reply (200 ms)\n"
         "  --wen   send \"wen=1\" first, so the board also stores the value in its EEPROM\n"
         "\n"
         "Exit status 4 when --ack got no reply in time.\n",
         {{"--ack"}, {"--wen"}},
         2,
         2,
         true,
         runSet},
        {{"table", "read"},
         "FILE [--template CSV]",
         "read every parameter of a table from the board into FILE",
         "Waits for the board (\"253?\" until it answers ready, as \"ready\" does), reads\n"
         "the value of every parameter row of the template table from it (one \"N?\"\n"
         "each, as the tester's Read All Params does) and writes the table with these\n"
         "values to FILE (\"-\": standard output) in the tester's CSV format. FILE is\n"
         "checked first: when it cannot be written nothing is read.\n"
         "A parameter that does not answer, or answers a negative value, gets the\n"
         "value (Error!). A reply counts only for the parameter it names.\n"
         "\n"
         "Options:\n"
         "  --template CSV   the table whose rows are read (default: vorn5_organ.csv\n"
         "                   beside the program, else the installed one)\n"
         "\n"
         "Exit status 4 when a parameter did not answer (FILE is still written, the\n"
         "parameters are named on stderr), 6 when a reply holds no number or one\n"
         "answered a negative value (named with it on stderr, FILE still written), 7\n"
         "when a table file cannot be read or written or has no value column (column 3).\n",
         {{"--template", true}},
         1,
         1,
         true,
         runTableRead},
        {{"table", "send"},
         "FILE [--eeprom]",
         "send every value of a table to the board",
         "Waits for the board (\"253?\" until it answers ready, as \"ready\" does), then\n"
         "sends the value of every parameter row of FILE to it as \"N=V!\" (as the\n"
         "tester's Send All Params does) and prints each parameter with the board's\n"
         "reply, tab-separated. Every row is checked before the first line goes out: a\n"
         "number or value that is not a whole number, or a table without a value\n"
         "column (column 3), stops the command with nothing sent.\n"
         "\n"
         "Options:\n"
         "  --eeprom   send \"wen=1\" before every value, so the board also stores it\n"
         "\n"
         "Only a reply naming the row's own parameter acknowledges it; a late answer\n"
         "to the row before is read past.\n"
         "\n"
         "Exit status 4 when a parameter was not acknowledged (named on stderr), 7 when\n"
         "FILE cannot be read, has no value column or holds a value that is not a whole\n"
         "number.\n",
         {{"--eeprom"}},
         1,
         1,
         true,
         runTableSend},
        {{"table", "normalize"},
         "IN OUT",
         "load a table and save it exactly as the tester writes it",
         "Loads the table IN (\"-\": standard input) and writes it to OUT (\"-\":\n"
         "standard output) exactly as the tester saves it: Windows-1252 when every\n"
         "character fits, else UTF-8 with byte-order mark (said on stderr), CR LF line\n"
         "ends, fields quoted where needed, empty cells as a quoted blank. IN is read\n"
         "as its byte-order mark says, else as UTF-8 when it is valid UTF-8, else as\n"
         "Windows-1252. IN and OUT may be the same file; it is replaced only once the\n"
         "new one is complete.\n"
         "Needs no board.\n"
         "\n"
         "Exit status 7 when IN is not a table or OUT cannot be written.\n",
         {},
         2,
         2,
         false,
         runTableNormalize},
        {{"table", "compare"},
         "FILE",
         "list the rows of a table whose value differs from the board's",
         "Waits for the board, reads every parameter of the table FILE from it and\n"
         "prints the rows whose value differs: parameter, the table's value, the\n"
         "board's value and the row's text, tab-separated. Values are compared as\n"
         "numbers where both are whole numbers, else as text.\n"
         "\n"
         "Exit status 8 when a row differs, 4 when a parameter did not answer (it is\n"
         "listed with the board value (Error!)), 6 when one answered a negative value,\n"
         "7 when FILE cannot be read or has no value column (column 3).\n",
         {},
         1,
         1,
         true,
         runTableCompare},
        {{"table", "send-changed"},
         "FILE --baseline BASE [--eeprom]",
         "send only the values of a table that differ from a baseline table",
         "Sends, as \"N=V!\" and in table order, the parameter rows of FILE whose value\n"
         "differs from the same parameter's value in BASE, or that BASE lacks (as the\n"
         "tester's Send Changed does for the rows changed since they were read), and\n"
         "prints each parameter with the board's reply, tab-separated. BASE is usually\n"
         "the table last read from the board or sent to it. Every row to send is\n"
         "checked before the first line goes out; with no row to send, the board is\n"
         "not opened.\n"
         "\n"
         "Options:\n"
         "  --baseline BASE   the table FILE is compared with (required)\n"
         "  --eeprom          send \"wen=1\" before every value, so the board also stores it\n"
         "\n"
         "Exit status 4 when a parameter was not acknowledged (named on stderr), 7 when\n"
         "a table cannot be read or a row to send holds a value that is not a whole\n"
         "number.\n",
         {{"--baseline", true}, {"--eeprom"}},
         1,
         1,
         true,
         runTableSendChanged},
        {{"upload"},
         "FILE.dat [--core N] [--no-confirm]",
         "stream a scan-core file to the board",
         "Streams a DAT file (32-bit words, least significant byte first, at most\n"
         "16384 words) to the board as scan core N, as the tester's Upstream Core File\n"
         "does: once the board answers \"253?\", the line \"8900+N=count!\", then four\n"
         "bytes a word, each word after a 1 ms pause. Then waits for the board to\n"
         "confirm (\"=OK count\"), prints that line and judges it. Progress goes to\n"
         "stderr: a bar on a terminal, a line at every tenth otherwise.\n"
         "\n"
         "Options:\n"
         "  --core N       core number 0 to 99 (register 8900+N; default 0, the scan core)\n"
         "  --no-confirm   for firmware that does not confirm an upload: succeed once\n"
         "                 every byte went out\n"
         "\n"
         "Exit status 4 when the board was not ready or did not confirm, 5 when the\n"
         "adapter refused the data, 6 when the board reported a broken upload, 7 when\n"
         "the file cannot be read, holds no whole word or is too large (nothing is\n"
         "sent then).\n",
         {{"--core", true}, {"--no-confirm"}},
         1,
         1,
         true,
         runUpload},
        {{"info"},
         "[--reload] [--json] [--timeout MS]",
         "read the board's firmware, FPGA and scan-core versions",
         "Waits for the board, then reads its versions as the finalizer does: \"254?\"\n"
         "(firmware version and name), \"3?\" (FPGA configuration) and, when the FPGA\n"
         "holds a configuration, \"1240?\" (the active scan core). Prints one name and\n"
         "value a line, tab-separated: firmware, firmwareText, fpga, scanCore,\n"
         "scanCoreName. Warns on stderr about firmware older than 3.56 and an FPGA\n"
         "without configuration (00000000 or FFFFFFFF).\n"
         "\n"
         "Options:\n"
         "  --reload       send \"RLD\" first and print the board's lines up to \"#\"\n"
         "  --json         one JSON object instead\n"
         "  --timeout MS   for the lines after RLD (default 600000)\n"
         "  --console      also the finalizer's other console lines, on stderr\n"
         "\n"
         "Exit status 4 when a query is not answered, 6 when a reply holds no number.\n",
         {{"--reload"}, {"--json"}, {"--timeout", true}, {"--console"}},
         0,
         0,
         true,
         runInfo},
        {{"fpga-update"},
         "[--timeout MS]",
         "let the board update its FPGA, print its lines, read the versions after",
         "Reads the versions, sends \"UPD 2=1!\", prints the board's lines up to the\n"
         "one beginning with \"#\", and reads the versions again (both go into the run\n"
         "record). The FPGA's version before and after goes to stderr.\n"
         "\n"
         "Options:\n"
         "  --timeout MS   give up when the \"#\" line has not come after MS ms\n"
         "                 (default 600000)\n"
         "  --console      also the finalizer's other console lines, on stderr\n"
         "\n"
         "Exit status 4 on a time-out, 6 when the FPGA still holds no configuration\n"
         "afterwards.\n",
         {{"--timeout", true}, {"--console"}},
         0,
         0,
         true,
         runFpgaUpdate},
        {{"test-port"},
         "N",
         "select the board's logic-analyser test port N (0 to 7)",
         "Sends \"65=N\": the board routes its test signal group N (0 to 7, as the\n"
         "finalizer's \"Logic Analyzer Test Port\" list) to the test port. The board\n"
         "does not answer.\n",
         {},
         1,
         1,
         true,
         runTestPort},
        {{"finalize"},
         "[--timeout MS]",
         "store the factory defaults and load the reverb DSP's program",
         "Reads the versions, then sends \"EPS=9!\" (the board stores its factory\n"
         "defaults) and \"9960=10!\" (it loads its reverb DSP program), printing the\n"
         "board's lines up to the \"#\" line of each, and reads the versions again.\n"
         "\n"
         "Options:\n"
         "  --timeout MS   for each command's lines (default 600000)\n"
         "  --console      also the finalizer's other console lines, on stderr\n"
         "\n"
         "Exit status 4 when a command's \"#\" line does not come in time.\n",
         {{"--timeout", true}, {"--console"}},
         0,
         0,
         true,
         runFinalize},
        {{"avr", "isp"},
         "HEX --diamex PORT [--folder DIR]",
         "program the controller through the DIAMEX ISP programmer",
         "Programs the board's AVR controller with avrdude through the DIAMEX ISP\n"
         "programmer on COM port PORT, as the finalizer's \"AVR only\" does: a probe\n"
         "that writes nothing (stopped after 30 s; its log avrdude.log is shown and\n"
         "judged), the fuses, then flash (HEX), EEPROM (the .eep beside it) and lock.\n"
         "Then waits for the board and reads its versions.\n"
         "\n"
         "avrdude runs in DIR (default: the current folder), where avrdude.conf must\n"
         "lie; avrdude itself is taken from DIR, else from PATH. HEX is a path, or a\n"
         "name in DIR. PORT is the number in the COM-port pattern (--com-pattern).\n"
         "With --console the finalizer's whole console goes to stderr.\n"
         "\n"
         "Exit status 9 when the probe fails or avrdude reports an error, 7 when a file\n"
         "is missing, 4 when the board does not answer afterwards.\n",
         {{"--diamex", true}, {"--folder", true}, {"--console"}},
         1,
         1,
         true,
         runAvrIsp},
        {{"avr", "bootloader"},
         "HEX [--com-port N] [--folder DIR] [--yes]",
         "update the controller's firmware through the board's boot loader",
         "Updates the board's AVR firmware through its boot loader, as the finalizer's\n"
         "boot-loader update does: reads the versions, sends \"9980=0\" (firmware\n"
         "before 3.52 needs the RESET jumper instead: the operator is asked), lets go\n"
         "of the adapter, runs avrdude on the adapter's own COM port with flash (HEX)\n"
         "and EEPROM (the .eep beside it), opens the adapter again and reads the\n"
         "versions after.\n"
         "\n"
         "Options:\n"
         "  --com-port N   the adapter's COM port (default: found as the finalizer\n"
         "                 finds it, the port whose state changes when it is opened)\n"
         "  --folder DIR   where avrdude runs and finds avrdude.conf (default: .)\n"
         "  --yes          the operator's prompts (jumpers) are answered already\n"
         "  --console      also the finalizer's other console lines, on stderr\n"
         "\n"
         "Exit status 9 when avrdude fails, 7 when a file is missing, 2 when the board\n"
         "needs the operator and there is neither a terminal nor --yes.\n",
         {{"--com-port", true}, {"--folder", true}, {"--yes"}, {"--console"}},
         1,
         1,
         true,
         runAvrBootloader},
        {{"production"},
         "HEX --diamex PORT [--folder DIR] [--yes]",
         "the whole production run: files, ISP programming, the board's check",
         "Runs the finalizer's production sequence: checks the production files in\n"
         "DIR (fpga_*.bit, vorn*.hex, avrdude with avrdude.conf, dsp_rev.bin,\n"
         "vorn_midi.dat, fir_coeff.dat, taper_levels1..4.dat), asks the operator to\n"
         "connect the cables and set the jumpers, programs the controller through the\n"
         "DIAMEX ISP programmer (as avr isp), asks for the boot jumpers, waits for the\n"
         "board and reads its versions three times. Prints the final versions.\n"
         "\n"
         "The operator's prompts are asked on the terminal (Enter goes on, Ctrl-C\n"
         "stops); --yes answers them for a station that has done it already.\n"
         "With --console the finalizer's whole console goes to stderr.\n"
         "\n"
         "Exit status 7 when production files are missing, 9 when programming fails,\n"
         "4 when the board does not answer after programming.\n",
         {{"--diamex", true}, {"--folder", true}, {"--yes"}, {"--console"}},
         1,
         1,
         true,
         runProduction},
        {{"report"},
         "LOG... [--format text|csv|html] [--output FILE]",
         "summarise production logs: boards per day, steps, failures, firmware",
         "Reads one or more production logs (the finalizer's production-log.jsonl, or\n"
         "logs written with --record; several benches' logs together) and summarises\n"
         "them: boards per day by verdict, each step's pass rate with its median and\n"
         "slowest duration, the failures by cause and step, and the firmware each\n"
         "adapter serial got last. Lines that cannot be read (a line cut short by a\n"
         "crash, text that is no record) are skipped and counted on stderr.\n"
         "Needs no board.\n"
         "\n"
         "Options:\n"
         "  --format F     text (default: tables), csv (one table after the other, the\n"
         "                 first column naming it), or html (one page with its charts,\n"
         "                 loading nothing from elsewhere)\n"
         "  --output FILE  write the report to FILE (default: standard output)\n"
         "\n"
         "Exit status 7 when no log can be read or the report cannot be written.\n",
         {{"--format", true}, {"--output", true}},
         1,
         SIZE_MAX,
         false,
         runReport},
    };
    // The reference is to the static list, so callers may keep pointers to its entries.
    return list;
}

namespace {

// Appended after every program and command help text, but not after a group's list. It sits in an
// unnamed namespace, so it is visible only in this file.
const char* globalOptionsHelp =
    "Options of every command (before or after the command):\n"
    "  --device SERIAL   the adapter with this serial text (a link option); more\n"
    "                    than once: the command on each of them at the same time\n"
    "  --all             the command on every adapter listed, at the same time\n"
    "  --index N         the adapter in row N of \"vornctl adapters\" (from 0)\n"
    "  --record FILE     append a JSON record of a run that works on a board to FILE\n"
    "  --virtual-time    with --driver sim: the simulated board in virtual time, so\n"
    "                    waits take no real time (for tests)\n"
    "  --prompt-firmware for board firmware that ends its answers with \">\" (as\n"
    "                    vorn_finalize --prompt-firmware)\n"
    "  --help, -h        help for the program or the command\n"
    "  --version         the program's version\n";

// The codes that the per-command help texts cite, such as 4 for a time-out, 7 for a file error and
// 9 for avrdude, are the ones tabulated here. Both help builders end with this table.
const char* exitHelp =
    "Exit status:\n"
    "  0  success             5  adapter could not be opened, or went away\n"
    "  1  other failure       6  the board answered wrongly\n"
    "  2  usage error         7  a file could not be read or written\n"
    "  3  no adapter found    8  table compare: values differ\n"
    "  4  time-out            9  programming failed (avrdude)\n"
    "                         130 interrupted\n";

}  // namespace

// Assembles the whole text in a string stream. First come the usage line and description, then two
// lines for each command in table order. After them come the pointer to per-command help, the
// global options, the link options for the drivers that programDrivers() names, and the exit
// table.
std::string programHelp() {
    std::ostringstream s;
    s << "usage: vornctl [OPTIONS] COMMAND [ARGUMENTS]\n"
         "\n"
         "Drives a Vorn board from the command line, through the same link library and\n"
         "the same transfers as the finalizer and tester windows. Data goes to standard\n"
         "output, messages to standard error; the exit status says what happened.\n"
         "\n"
         "Commands:\n";
    // Each command gives a heading line indented two spaces, then its summary on the next line
    // indented six. For example, "  table read FILE [--template CSV]" is followed by "      read
    // every parameter of a table from the board into FILE".
    for (const auto& c : commands()) {
        // A command without a synopsis, such as "ready" or "test-port", gets no trailing space
        // after its name.
        std::string head = c.name() + (c.synopsis.empty() ? "" : " " + c.synopsis);
        s << "  " << head << "\n      " << c.summary << "\n";
    }
    // Blank lines separate the sections. The link-options text comes from the link library, so its
    // content depends on which drivers programDrivers() returns.
    s << "\n'vornctl COMMAND --help' tells more about a command.\n\n"
      << globalOptionsHelp << "\n"
      << linkOptionsHelp(programDrivers()) << "\n"
      << exitHelp;
    return s.str();
}

// Uses the same heading rule as programHelp, then the command's own help text. Each help text
// already ends in a newline, so the added "\n" leaves one blank line before the global options.
// For "ready" the first line is "usage: vornctl [OPTIONS] ready". The link options and exit table
// follow, as in the program help.
std::string commandHelp(const Command& c) {
    return "usage: vornctl [OPTIONS] " + c.name() + (c.synopsis.empty() ? "" : " " + c.synopsis) +
           "\n\n" + c.help + "\n" + globalOptionsHelp + "\n" + linkOptionsHelp(programDrivers()) + "\n" + exitHelp;
}

// Lists only entries with more than one word whose first word equals group. "table" yields read,
// send, normalize, compare and send-changed, and "avr" yields isp and bootloader. A one-word
// command is never listed, even if its word equals group. A group that matches nothing gives just
// the usage line, the "Subcommands:" heading and the closing hint.
std::string groupHelp(const std::string& group) {
    std::string s =
        "usage: vornctl [OPTIONS] " + group + " SUBCOMMAND [ARGUMENTS]\n\nSubcommands:\n";
    // Table order is kept, so the subcommands appear as they do in the program help.
    for (const auto& c : commands())
        if (c.words.size() > 1 && c.words[0] == group)
            s += "  " + c.name() + " " + c.synopsis + "\n      " + c.summary + "\n";
    // Unlike commandHelp, the global options, link options and exit table are not appended here.
    return s + "\n'vornctl " + group + " SUBCOMMAND --help' tells more.\n";
}

// Takes text already encoded as UTF-8 and adds the newline itself, so callers pass the line
// without one.
void printLine(const std::string& utf8) {
    // fwrite with an explicit size writes every byte, including any after an embedded NUL, with no
    // text conversion.
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line makes stdout deliver it at once, even when stdout is a pipe, where
    // it would otherwise be fully buffered.
    std::fflush(stdout);
}

}  // namespace vorn::cli
