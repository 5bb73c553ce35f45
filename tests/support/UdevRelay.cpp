// Stands in for udevd inside the tests' private UDisks2 stack: passes the
// kernel's events for the block devices recorded under /run/udev/data on to
// udev's listeners, with the record's properties, as udevd does once it has
// processed an event. udisksd asks the kernel for such an event after some
// calls (Filesystem.Unmount among them) and waits for it to come back
// through udev; without this, each of those calls takes udisksd's whole
// timeout of 20 s. It must run in the stack's own network namespace: udev's
// netlink group reaches every listener of a namespace, and only the stack's
// udisksd may hear about the stack's cards.
//
// The records are not probed again: they say what the stack found at start.

#include "tests/support/OwnedFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/netlink.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

using cardtest::OwnedFd;

constexpr std::uint32_t kKernelGroup = 1;
constexpr std::uint32_t kUdevGroup = 2;

// The head of a message from udevd to its listeners, as libudev reads it.
// Listeners filter on the subsystem's hash in a socket filter, so it must be right.
struct UdevMessageHeader {
    char prefix[8] = "libudev";
    std::uint32_t magic = htonl(0xfeedcafe);
    std::uint32_t headerSize = sizeof(UdevMessageHeader);
    std::uint32_t propertiesOffset = sizeof(UdevMessageHeader);
    std::uint32_t propertiesLength = 0;
    std::uint32_t subsystemHash = 0; // big-endian MurmurHash2 of SUBSYSTEM
    std::uint32_t devtypeHash = 0;   // big-endian MurmurHash2 of DEVTYPE
    std::uint32_t tagBloomHigh = 0;
    std::uint32_t tagBloomLow = 0;
};

std::uint32_t murmurHash2(const std::string& text) {
    constexpr std::uint32_t m = 0x5bd1e995;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = text.size();
    std::uint32_t h = static_cast<std::uint32_t>(length);
    for (; length >= 4; data += 4, length -= 4) {
        std::uint32_t k;
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = h * m ^ k;
    }
    switch (length) {
    case 3: h ^= static_cast<std::uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<std::uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1: h = (h ^ data[0]) * m;
    }
    h ^= h >> 13;
    h *= m;
    return h ^ (h >> 15);
}

// KEY=VALUE pairs in the order they came, for a message in the same order.
using Properties = std::vector<std::pair<std::string, std::string>>;

std::string valueOf(const Properties& properties, const std::string& key) {
    for (const auto& [name, value] : properties)
        if (name == key) return value;
    return {};
}

// A kernel event: "ACTION@DEVPATH" then NUL-separated KEY=VALUE pairs.
Properties parseKernelEvent(const char* data, std::size_t size) {
    Properties properties;
    for (std::size_t at = std::strlen(data) + 1; at < size;) {
        const std::string pair(data + at);
        at += pair.size() + 1;
        const auto equals = pair.find('=');
        if (equals != std::string::npos) properties.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
    return properties;
}

std::filesystem::path recordOf(const Properties& event) {
    return "/run/udev/data/b" + valueOf(event, "MAJOR") + ":" + valueOf(event, "MINOR");
}

// What udevd would send: the kernel's properties, then those of the record.
Properties withRecord(Properties event, const std::filesystem::path& record) {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("I:")) {
            event.emplace_back("USEC_INITIALIZED", line.substr(2));
        } else if (line.starts_with("E:")) {
            const auto equals = line.find('=');
            const std::string key = line.substr(2, equals - 2);
            if (equals != std::string::npos && valueOf(event, key).empty())
                event.emplace_back(key, line.substr(equals + 1));
        }
    }
    return event;
}

bool sendToUdevListeners(int socket, const Properties& properties) {
    std::string body;
    for (const auto& [name, value] : properties) body += name + "=" + value + '\0';
    UdevMessageHeader header;
    header.propertiesLength = static_cast<std::uint32_t>(body.size());
    header.subsystemHash = htonl(murmurHash2(valueOf(properties, "SUBSYSTEM")));
    const std::string devtype = valueOf(properties, "DEVTYPE");
    if (!devtype.empty()) header.devtypeHash = htonl(murmurHash2(devtype));

    sockaddr_nl destination{};
    destination.nl_family = AF_NETLINK;
    destination.nl_groups = kUdevGroup;
    iovec parts[2] = {{&header, sizeof header}, {body.data(), body.size()}};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // Nobody listening yet is no failure.
    return ::sendmsg(socket, &message, 0) >= 0 || errno == ECONNREFUSED;
}

OwnedFd ueventSocket(std::uint32_t groups) {
    OwnedFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (socket.get() < 0 || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return OwnedFd();
    return socket;
}

} // namespace

int main() {
    const OwnedFd kernel = ueventSocket(kKernelGroup);
    const OwnedFd udev = ueventSocket(0);
    if (kernel.get() < 0 || udev.get() < 0) {
        std::perror("udev-relay: netlink socket");
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        sockaddr_nl sender{};
        iovec part{buffer.data(), buffer.size() - 1};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t size = ::recvmsg(kernel.get(), &message, 0);
        if (size < 0) {
            if (errno == EINTR || errno == ENOBUFS) continue;
            std::perror("udev-relay: receive");
            return 1;
        }
        if (sender.nl_pid != 0) continue; // only the kernel speaks on its group
        buffer[static_cast<std::size_t>(size)] = '\0';
        const Properties event = parseKernelEvent(buffer.data(), static_cast<std::size_t>(size));
        if (valueOf(event, "SUBSYSTEM") != "block") continue;
        const auto record = recordOf(event);
        if (!std::filesystem::exists(record)) continue; // not one of the stack's cards
        const std::string action = valueOf(event, "ACTION");
        std::fprintf(stderr, "udev-relay: %s %s\n", action.c_str(), valueOf(event, "DEVNAME").c_str());
        if (!sendToUdevListeners(udev.get(), withRecord(event, record))) std::perror("udev-relay: send");
        if (action == "remove") std::filesystem::remove(record);
    }
}
