/*
 * Models the chip's programmable memories and answers four-byte ISP instructions against them, so
 * the serial programming paths and tests see one shared state. spiTransfer decodes each
 * instruction and dispatches to the fuse, lock and erase methods or reads and writes the arrays
 * directly. The block read and write methods work on byte addresses with bounds checks. Only
 * chipErase and eraseFlash change the erase counters.
 */
#include "sim/avr/avr_controller.h"

#include <algorithm>

namespace vorn::sim::avr {

// Both memories start all FF, the erased state; fuses, lock, calibration and signature come from
// the member initialisers.
AvrController::AvrController() : m_flash(flashSize, 0xFF), m_eeprom(eepromSize, 0xFF) {}

uint8_t AvrController::fuse(Fuse which) const {
    switch (which) {
        case Fuse::Low:
            return m_lowFuse;
        case Fuse::High:
            return m_highFuse;
        case Fuse::Extended:
            return m_extendedFuse;
    }
    // Reached only for a Fuse value outside the three enumerators; it answers FF, as bits the chip
    // lacks would read.
    return 0xFF;
}

void AvrController::setFuse(Fuse which, uint8_t value) {
    switch (which) {
        case Fuse::Low:
            m_lowFuse = value;
            break;
        case Fuse::High:
            m_highFuse = value;
            break;
        case Fuse::Extended:
            // Only the extended fuse forces its unused bits to 1, so writing 0x05 stores 0xFD; the
            // low and high fuses are stored as given.
            m_extendedFuse = value | extendedFuseUnused;
            break;
    }
}

void AvrController::chipErase() {
    // EESAVE is sampled before anything changes: the erase never touches fuses.
    const bool keepEeprom = keepsEepromOnErase();
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    if (!keepEeprom) std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    // Putting the lock byte back to FF is the only way its bits return to 1.
    m_lock = 0xFF;
    ++m_chipErases;
}

void AvrController::eraseFlash() {
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    ++m_flashErases;
}

void AvrController::programLock(uint8_t value) {
    // ANDing can only clear bits: from FF, value 0x3C stores 0xFC, and a later FF write leaves it
    // at 0xFC.
    m_lock &= value | lockUnused;
}

std::array<uint8_t, 4> AvrController::spiTransfer(const std::array<uint8_t, 4>& in) {
    // The reply echoes bytes 0 to 2 one place later; reads overwrite only the fourth byte.
    std::array<uint8_t, 4> out{0xFF, in[0], in[1], in[2]};
    const uint8_t a = in[0], b = in[1], c = in[2], d = in[3];
    switch (a) {
        case 0xAC:
            if (b == 0x53) break;  // program enable: the 53 echoed in the third byte is the answer
            // A mask of E0 makes 80..9F a chip erase and E0..FF a lock write, so A0, A4 and A8
            // cannot collide with either range.
            if ((b & 0xE0) == 0x80)
                chipErase();
            else if (b == 0xA0)
                setFuse(Fuse::Low, d);
            else if (b == 0xA8)
                setFuse(Fuse::High, d);
            else if (b == 0xA4)
                setFuse(Fuse::Extended, d);
            else if ((b & 0xE0) == 0xE0)
                programLock(d);
            break;
        case 0x30:
            // Only indexes 0 to 2 exist; index 3 answers FF.
            out[3] = (c & 0x03) < 3 ? m_signature[c & 0x03] : 0xFF;
            break;
        case 0x38:
            out[3] = m_osccal;
            break;
        case 0x50:
            // A second byte other than 00 or 08 leaves the fourth byte as the echo of the third.
            if (b == 0x00)
                out[3] = m_lowFuse;
            else if (b == 0x08)
                out[3] = m_extendedFuse;
            break;
        case 0x58:
            if (b == 0x08)
                out[3] = m_highFuse;
            else if (b == 0x00)
                out[3] = m_lock;
            break;
        case 0x20:
        case 0x28: {
            // The word address is masked to 15 bits. For example, b=12, c=34 gives word 1234, and
            // 28 reads byte 2469, the high byte of that word.
            const size_t word = ((size_t(b) << 8) | c) & (flashSize / 2 - 1);
            out[3] = m_flash[word * 2 + (a == 0x28 ? 1 : 0)];
            break;
        }
        case 0xA0:
            // The address is masked to 11 bits, so 0900 reaches byte 0100.
            out[3] = m_eeprom[((size_t(b) << 8) | c) & (eepromSize - 1)];
            break;
        case 0xC0:
            m_eeprom[((size_t(b) << 8) | c) & (eepromSize - 1)] = d;
            break;
        default:
            break;
    }
    return out;
}

bool AvrController::writeFlash(size_t byteAddress, const uint8_t* data, size_t n, bool pageErased) {
    // Comparing n against the remaining space avoids overflowing byteAddress + n. An empty write
    // at byteAddress == flashSize succeeds and touches nothing.
    if (byteAddress > flashSize || n > flashSize - byteAddress) return false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t& cell = m_flash[byteAddress + i];
        // Without pageErased the write ANDs the new data in: a cell holding F0 written with 0F
        // becomes 00.
        cell = pageErased ? data[i] : uint8_t(cell & data[i]);
    }
    return true;
}

bool AvrController::readFlash(size_t byteAddress, uint8_t* data, size_t n) const {
    if (byteAddress > flashSize || n > flashSize - byteAddress) return false;
    std::copy_n(m_flash.begin() + byteAddress, n, data);
    return true;
}

bool AvrController::writeEeprom(size_t byteAddress, const uint8_t* data, size_t n) {
    if (byteAddress > eepromSize || n > eepromSize - byteAddress) return false;
    std::copy_n(data, n, m_eeprom.begin() + byteAddress);
    return true;
}

bool AvrController::readEeprom(size_t byteAddress, uint8_t* data, size_t n) const {
    if (byteAddress > eepromSize || n > eepromSize - byteAddress) return false;
    std::copy_n(m_eeprom.begin() + byteAddress, n, data);
    return true;
}

}  // namespace vorn::sim::avr
