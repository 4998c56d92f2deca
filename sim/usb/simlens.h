// SimLens: an electronic lens as a camera's lens register channel shows it. Register writes start its
// requests: identification, aperture changes, focus-motor drives to the end stops and relative moves;
// the answers land in its read registers. Every move ends with a motion reply, and the lens measures a
// focus value at the motor's position on a focus curve the test gives, as the camera's focus statistics.
// Both come out as messages of the camera's event pipe (type 3 motion reply, type 4 focus sample), which
// the holder delivers: a fake register channel straight to the controller, a simulated camera through its
// event pipe.
//
// Our choices where the lens firmware is not pinned down: the motor counts 0 at the lower end stop and
// `travel` at the upper one; registers 0x3118 and 0x3119 read 0x0100 and 0 (a lens firmware version);
// the initialisation writes change nothing; the done register 0x3100 always reads 0x91.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zecam::sim {

struct SimLensConfig {
    uint16_t id = 241;
    uint16_t shortest = 50, longest = 50, focal = 50; // mm
    int32_t travel = 3000;                            // motor steps between the end stops
    int32_t position = 1500;                          // at power-on
    uint8_t widest = 13, narrowest = 72;              // aperture codes (1/8 stops)
    uint8_t code = 40;                                // aperture at power-on
    bool replies = true;                              // false: the lens never sends a motion reply
    bool completion = false;                          // register 0x311A reads 0x6666
    uint32_t window = 10000;                          // the samples' window statistic (pixels)
    // The focus value at a motor position; null: flat at 1000.
    std::function<double(int32_t)> curve;
};

class SimLens {
public:
    explicit SimLens(const SimLensConfig& config = {});

    void write(uint16_t reg, uint16_t value);
    uint16_t read(uint16_t reg) const;
    // The read registers with their values (a camera copies them into its register file).
    std::map<uint16_t, uint16_t> readRegisters() const;

    // Motion replies produced since the last call, as event-pipe messages.
    std::vector<std::vector<uint8_t>> takeReplies();
    // One focus sample at the current position, as an event-pipe message.
    std::vector<uint8_t> sample();

    int32_t position() const;
    uint8_t code() const;
    void setFocal(uint16_t focal);
    void setCurve(std::function<double(int32_t)> curve);
    // Every register write in order, and the number of motor drives and moves.
    std::vector<std::pair<uint16_t, uint16_t>> writes() const;
    unsigned moves() const;
    void clearWrites();

private:
    void reply(bool endStop);

    mutable std::mutex m_lock;
    SimLensConfig m_config;
    int32_t m_position;
    uint8_t m_code;
    std::map<uint16_t, uint16_t> m_regs;
    std::vector<std::pair<uint16_t, uint16_t>> m_writes;
    std::vector<std::vector<uint8_t>> m_replies;
    uint32_t m_sequence = 0;
    unsigned m_moves = 0;
};

} // namespace zecam::sim
