// TesterCore: Read All, Send All, Send Changed, Compare with Board and the
// scan-core upload. The exchanges themselves are bulk_transfer's; here they
// get the face's progress, cells, marks and console, Stop between two rows,
// and the console lines that say how they ended.

#include "link/host.h"
#include "link/longword_file.h"
#include "link/vorn_com.h"
#include "remote/tester_core.h"

namespace vorn::remote {

namespace {
// Cells hold UTF-8 text.
QString cellText(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
}  // namespace

TransferHooks TesterCore::transferHooks() {
    TransferHooks h;
    h.progress = [this](int v) { m_face.progress(v); };
    h.setValue = [this](int32_t row, const std::string& text) { m_face.valueFromBoard(row, text); };
    h.log = [this](const std::string& line) { m_face.boardLine(line); };
    h.eachPass = [] { host().waitPass(); };
    h.writeEnable = [this] { return m_face.writeEnable(); };
    h.linkLost = [this] { return m_link.gone(); };
    h.betweenRows = [this](int32_t row) { return keepAnswering(row); };
    h.rowSent = [this](int32_t row, const std::string& reply) { m_face.rowSent(row, reply); };
    h.lateReplies = [this](int32_t count) { m_lateReplies += count; };
    h.rowRead = [this](int32_t row, const std::string& reply) { m_face.rowRead(row, reply); };
    return h;
}

void TesterCore::transferStopped(TransferEnd end, const QString& what) {
    if (end == TransferEnd::LinkClosed)
        m_face.logLine(QStringLiteral("##### Warning: ") + what +
                       QStringLiteral(" stopped: the connection was closed."));
    // The transfer has named where it stopped; the link is closed when the
    // cable is gone, so that Connect starts afresh once it is back.
    if ((end == TransferEnd::LinkLost || end == TransferEnd::WriteFailed) && m_link.gone())
        linkGone();
    m_face.progress(0);
}

TransferEnd TesterCore::runTableTransfer(const QString& what, const ParamTable& table,
                                         const TransferHooks& given, const TableTransfer& transfer,
                                         const QString& doneLine, const QString& notDone,
                                         const QString& sentWhat) {
    if (refusedDuringTransfer(what)) return TransferEnd::Stopped;
    if (!m_link.connected) {
        m_face.progress(0);
        return TransferEnd::LinkClosed;
    }
    if (refusedWhileCoreDrops(what)) return TransferEnd::Stopped;
    beginTransfer(what);
    const Running running{*this};
    TransferHooks hooks = given;
    hooks.name = what.toStdString();
    if (hooks.rowSent) {
        // Only a reply naming the row's own parameter acknowledges it.
        hooks.rowSent = [this, &table, face = given.rowSent](int32_t row,
                                                             const std::string& reply) {
            ++m_rowsSent;
            const std::string& number = table.cell(colNumber, row);
            const auto n = parseDecimal(number);
            if (!n || !vorn::replyNames(reply, *n)) m_notAcknowledged << cellText(number);
            face(row, reply);
        };
    }
    m_face.consolePoll(false);
    m_face.tableTransferStarts();
    // The rows 1 to RowCount-1; a range of 0 to 0 would turn the bar into a
    // busy indicator.
    m_face.progressRange(std::max(1, table.rowCount() - 1));
    const TransferEnd result = transfer(table, hooks);
    if (result == TransferEnd::NoValueColumn) {
        // The transfer has said why on the console; the link is untouched.
        m_face.consolePoll(true);
        m_face.progress(0);
        return result;
    }
    if (result == TransferEnd::Stopped) {
        const int32_t row = m_transferRow;
        logStoppedByUser(what,
                         QStringLiteral("parameter %1 (row %2 of %3)")
                             .arg(cellText(table.cell(colNumber, row)))
                             .arg(row)
                             .arg(table.rowCount() - 1),
                         notDone);
        m_face.consolePoll(true);
        m_face.progress(0);
        return result;
    }
    if (result != TransferEnd::Completed) {
        transferStopped(result, what);
        return result;
    }
    if (!m_notAcknowledged.isEmpty()) {
        // A failed row is no row sent: the line says how many went and which
        // the board did not take.
        const int failed = int(m_notAcknowledged.size());
        const QStringList shown = m_notAcknowledged.mid(0, 20);
        m_face.logLine(
            QStringLiteral("##### Warning: %1 %2 sent to Vorn: %3 acknowledged, %4 failed (%5%6); "
                           "Send Changed sends the failed ones again.")
                .arg(m_rowsSent)
                .arg(sentWhat)
                .arg(m_rowsSent - failed)
                .arg(failed)
                .arg(shown.join(QStringLiteral(", ")))
                .arg(failed > shown.size()
                         ? QStringLiteral(" and %1 more").arg(failed - shown.size())
                         : QString()));
    } else if (!doneLine.isEmpty()) {
        m_face.logLine(doneLine);
    }
    if (m_lateReplies > 0)
        m_face.logLine(QStringLiteral("### %1 late %2 read past: Vorn answered a parameter after "
                                      "its row had stopped waiting, and an answer counts only for "
                                      "its own parameter.")
                           .arg(m_lateReplies)
                           .arg(m_lateReplies == 1 ? QStringLiteral("reply was")
                                                   : QStringLiteral("replies were")));
    m_face.consolePoll(true);
    m_face.progress(0);
    return result;
}

TransferEnd TesterCore::readAll(const ParamTable& table) {
    return runTableTransfer(QStringLiteral("Read All Params"), table, transferHooks(),
                            [this](const ParamTable& t, const TransferHooks& h) { return readAllParams(m_link, t, h); },
                            QStringLiteral("### All Parameters read from Vorn."),
                            QStringLiteral("the rows after it were not read."));
}

TransferEnd TesterCore::sendAll(const ParamTable& table) {
    return runTableTransfer(
        QStringLiteral("Send All Params"), table, transferHooks(),
        [this](const ParamTable& t, const TransferHooks& h) { return sendAllParams(m_link, t, h); },
        QStringLiteral("### All Parameters sent to Vorn."),
        QStringLiteral("the rows after it were not sent."), QStringLiteral("Parameters"));
}

TransferEnd TesterCore::sendChanged(const ParamTable& table,
                                    const std::function<SyncMark(int32_t)>& shown,
                                    const std::function<SyncMark(int32_t)>& stored) {
    const QString what = QStringLiteral("Send Changed");
    if (refusedDuringTransfer(what)) return TransferEnd::Stopped;
    if (!m_link.connected) {
        m_face.progress(0);
        return TransferEnd::LinkClosed;
    }
    // A one-column table has nothing to send; said under the name the user pressed.
    if (!table.hasColumn(colValue)) {
        m_face.logLine(QString::fromStdString(
            noValueColumnText(what.toStdString(), table.colCount(), "nothing was sent")));
        return TransferEnd::NoValueColumn;
    }
    if (refusedWhileCoreDrops(what)) return TransferEnd::Stopped;
    // The rows are chosen once: a row marked on board by its own send stays sent.
    // A row whose last send failed is not on the board either: it goes again
    // (one that failed a read holds "(Error!)", no value to send).
    const auto failedSend = [&](int32_t r) {
        return shown(r) == SyncMark::Failed && parseDecimal(table.cell(colValue, r)) &&
               parseDecimal(table.cell(colNumber, r));
    };
    std::vector<bool> chosen(size_t(table.rowCount()), false);
    int count = 0;
    QStringList outOfRange;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (shown(r) == SyncMark::Changed || failedSend(r)) {
            chosen[size_t(r)] = true;
            ++count;
        } else if (shown(r) == SyncMark::OutOfRange && stored(r) == SyncMark::Changed) {
            outOfRange << cellText(table.cell(colNumber, r));
        }
    }
    // A value outside its slider's range is not sent on the side: the row
    // keeps its mark until it is corrected or sent with Send All.
    if (!outOfRange.isEmpty())
        m_face.logLine(QStringLiteral("### Not sent, out of range: ") +
                       outOfRange.join(QStringLiteral(", ")));
    if (count == 0) {
        m_face.logLine(QStringLiteral("### No changed Parameters to send."));
        return TransferEnd::Completed;
    }
    return runTableTransfer(
        what, table, transferHooks(),
        [this, &chosen](const ParamTable& t, const TransferHooks& h) {
            return sendParams(m_link, t, h, [&chosen](int32_t r) {
                return r < int32_t(chosen.size()) && chosen[size_t(r)];
            });
        },
        QStringLiteral("### %1 changed Parameters sent to Vorn.").arg(count),
        QStringLiteral("the changed rows after it were not sent."),
        QStringLiteral("changed Parameters"));
}

TransferEnd TesterCore::compare(const ParamTable& table) {
    const QString what = QStringLiteral("Compare with Board");
    TransferHooks h = transferHooks();
    QStringList differ;
    int parameters = 0;
    // The board's answer is held against the cell; the table keeps its value.
    h.setValue = [&](int32_t row, const std::string& board) {
        ++parameters;
        const std::string& here = table.cell(colValue, row);
        const QString name = cellText(table.cell(colNumber, row));
        const QString text = cellText(table.cell(colText, row)).trimmed();
        const QString label = text.isEmpty() ? name : name + QStringLiteral(" ") + text;
        if (board == errorValueText) {
            m_face.setMark(row, SyncMark::Failed);
            differ << QStringLiteral("###   %1: table %2, no answer from Vorn")
                          .arg(label, cellText(here));
        } else if (sameValueText(here, board)) {
            m_face.setMark(row, SyncMark::OnBoard);
        } else {
            m_face.setMark(row, SyncMark::Changed);
            differ << QStringLiteral("###   %1: table %2, Vorn %3")
                          .arg(label, cellText(here), cellText(board));
        }
    };
    const TransferEnd end =
        runTableTransfer(what, table, h, [this](const ParamTable& t, const TransferHooks& h) { return readAllParams(m_link, t, h); }, QString(),
                         QStringLiteral("the rows after it were not compared."));
    const bool done = end == TransferEnd::Completed;
    if (!done && differ.isEmpty()) return end;
    const QString head =
        done ? QStringLiteral("### Compare with Board: %1 of %2 Parameters differ%3")
                   .arg(differ.size())
                   .arg(parameters)
                   .arg(differ.isEmpty() ? QStringLiteral(".") : QStringLiteral(":"))
             : QStringLiteral("### Compared so far, differing:");
    m_face.logLine(head);
    for (const QString& line : differ) m_face.logLine(line);
    return end;
}

void TesterCore::upload(const std::string& fileName, const std::string& coreText) {
    const QString what = QStringLiteral("Upstream Core File");
    if (refusedWhileCoreDrops(what)) return;
    // A file that cannot be read or does not fit the buffer stops here, with
    // its message box, before anything is sent.
    const size_t count = readDatFile(m_link, fileName);
    m_face.logLine(QStringLiteral("### %1 Longwords read.").arg(count));
    m_face.progressRange(std::max<int>(1, int(count)));
    if (!beginTransfer(what)) return;
    const Running running{*this};
    // The upload goes on also when the board did not say it is ready.
    waitBoardReady();
    const int32_t reg = coreRegister(coreText);

    TransferHooks h;
    h.progress = [this](int v) { m_face.progress(v); };
    h.log = [this](const std::string& line) { m_face.boardLine(line); };
    h.betweenRows = [this](int32_t word) { return keepAnswering(word); };
    std::string setLineReply;
    const TransferEnd result = upstreamCore(m_link, reg, count, h, &setLineReply);
    if (result == TransferEnd::Stopped) {
        // The words stopped coming (Stop, Esc, Close): whatever reaches the
        // board before its upload time-out would complete the core. A pulled
        // cable needs longer than that to come back.
        m_coreDroppedAtUs = host().nowUs() + uint64_t(vorn::stoppedUploadWaitMs) * 1000;
        m_holdBackSaid = false;
        m_face.coreDropping(vorn::stoppedUploadWaitMs);
    }
    if (result == TransferEnd::Stopped) {
        m_face.progress(0);
        return;
    }
    if (result != TransferEnd::Completed) {
        transferStopped(result, what);
        return;
    }
    m_face.progress(0);
    m_face.logLine(QStringLiteral("### %1 Bytes sent.").arg(4 * count));
    // The bytes went out whatever the board said, but a set line that got no
    // answer did not open the upload: the board took the words as noise.
    if (setLineReply == vorn::timeoutReply)
        m_face.logLine(
            QStringLiteral("##### Warning: Vorn did not acknowledge the upload (no answer to "
                           "%1=%2!). The core has probably not been taken: check the board "
                           "and upload again.")
                .arg(reg)
                .arg(count));
}

}  // namespace vorn::remote
