#include "sim/avr/stk500v1_boot_loader.h"

namespace vorn::sim::avr {

namespace {

constexpr uint8_t endOfPacket = 0x20;
constexpr uint8_t inSync = 0x14;
constexpr uint8_t ok = 0x10;
constexpr uint8_t failed = 0x11;
constexpr uint8_t unknown = 0x12;
constexpr uint8_t noSync = 0x15;

constexpr long lengthUnknown = -1;
constexpr long refused = -2;

}  // namespace

long Stk500v1BootLoader::argumentsNeeded() const {
    const size_t have = m_command.size() - 1;
    switch (m_command[0]) {
        case 0x40:  // set parameter: number, value
        case 0x55:  // load address: low, high
            return 2;
        case 0x41:  // get parameter
            return 1;
        case 0x42:  // set device: the part's 20-byte programming record
            return 20;
        case 0x45:
            // The first byte counts itself and what follows it; its size has
            // changed between firmware versions, so trust it over a constant.
            if (have < 1) return lengthUnknown;
            return m_command[1] < 1 ? refused : long(m_command[1]);
        case 0x56:  // universal: four ISP bytes
            return 4;
        case 0x64: {  // program page: length high, low, memory, data
            if (have < 2) return lengthUnknown;
            const size_t length = (size_t(m_command[1]) << 8) | m_command[2];
            return length > maxPage ? refused : long(3 + length);
        }
        case 0x74:  // read page: length high, low, memory
            return 3;
        default:  // 30, 31, 50, 51, 52, 75 and commands this loader does not know
            return 0;
    }
}

void Stk500v1BootLoader::feed(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        if (m_finished) return;
        const uint8_t b = data[i];
        if (m_command.empty()) {
            // No command is 20: a lone end byte is what is left of a command
            // that lost sync. Taking it for a command would pair every later
            // 30 20 the wrong way round and never find sync again.
            if (b == endOfPacket) continue;
            m_command.push_back(b);
            continue;
        }
        const long need = argumentsNeeded();
        if (need == lengthUnknown || m_command.size() - 1 < size_t(need)) {
            m_command.push_back(b);
            if (argumentsNeeded() == refused) {
                out.push_back(noSync);
                m_command.clear();
            }
            continue;
        }
        // All arguments are in: this byte must close the command.
        if (b == endOfPacket)
            execute(out);
        else
            out.push_back(noSync);
        m_command.clear();
    }
}

uint8_t Stk500v1BootLoader::universal(const uint8_t* isp) {
    const std::array<uint8_t, 4> in{isp[0], isp[1], isp[2], isp[3]};
    if (in[0] == 0xAC && (in[1] & 0xE0) == 0x80) {
        m_chip.eraseFlash();
        return 0x00;
    }
    switch (in[0]) {
        case 0x30:  // signature
        case 0x38:  // calibration
        case 0x50:  // low / extended fuse
        case 0x58:  // high fuse / lock
        case 0x20:  // flash
        case 0x28:
        case 0xA0:  // EEPROM
            return m_chip.spiTransfer(in)[3];
        default:
            // Fuse and lock writes and the rest: out of a boot loader's reach.
            return 0x00;
    }
}

void Stk500v1BootLoader::execute(std::vector<uint8_t>& out) {
    const uint8_t* arg = m_command.data() + 1;
    auto answer = [&](std::initializer_list<uint8_t> data, uint8_t status = ok) {
        out.push_back(inSync);
        out.insert(out.end(), data);
        out.push_back(status);
    };
    switch (m_command[0]) {
        case 0x30:  // get sync
        case 0x40:  // set parameter
        case 0x42:  // set device
        case 0x45:  // set device extended
            answer({});
            break;
        case 0x31:
            answer({'A', 'V', 'R', ' ', 'S', 'T', 'K'});
            break;
        case 0x41: {
            uint8_t value = 0;
            switch (arg[0]) {
                case 0x80:  // hardware version
                    value = 0x02;
                    break;
                case 0x81:
                    value = swMajor;
                    break;
                case 0x82:
                    value = swMinor;
                    break;
                case 0x84:  // target voltage, 0.1 V units
                case 0x85:  // reference voltage
                    value = 50;
                    break;
                case 0x89:  // SCK duration
                    value = 0x01;
                    break;
                default:
                    value = 0x00;
                    break;
            }
            answer({value});
            break;
        }
        case 0x50:
            m_progMode = true;
            answer({});
            break;
        case 0x51:
            m_progMode = false;
            answer({});
            m_finished = true;
            break;
        case 0x52:
            m_chip.eraseFlash();
            answer({});
            break;
        case 0x55:
            m_address = uint16_t(arg[0] | (arg[1] << 8));
            answer({});
            break;
        case 0x56:
            answer({universal(arg)});
            break;
        case 0x64: {
            const size_t length = (size_t(arg[0]) << 8) | arg[1];
            const uint8_t memory = arg[2];
            const uint8_t* page = arg + 3;
            bool written = false;
            if (memory == 'F') {
                written = m_chip.writeFlash(size_t(m_address) * 2, page, length, true);
                m_address = uint16_t(m_address + length / 2);
            } else if (memory == 'E') {
                written = m_chip.writeEeprom(m_address, page, length);
                m_address = uint16_t(m_address + length);
            }
            answer({}, written ? ok : failed);
            break;
        }
        case 0x74: {
            const size_t length = (size_t(arg[0]) << 8) | arg[1];
            const uint8_t memory = arg[2];
            std::vector<uint8_t> page(length, 0xFF);
            bool read = false;
            if (memory == 'F') {
                read = m_chip.readFlash(size_t(m_address) * 2, page.data(), length);
                m_address = uint16_t(m_address + length / 2);
            } else if (memory == 'E') {
                read = m_chip.readEeprom(m_address, page.data(), length);
                m_address = uint16_t(m_address + length);
            }
            if (!read) {
                answer({}, failed);
                break;
            }
            out.push_back(inSync);
            out.insert(out.end(), page.begin(), page.end());
            out.push_back(ok);
            break;
        }
        case 0x75: {
            const auto& sig = m_chip.signature();
            answer({sig[0], sig[1], sig[2]});
            break;
        }
        default:
            out.push_back(unknown);
            break;
    }
}

}  // namespace vorn::sim::avr
