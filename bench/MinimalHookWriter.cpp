// The least a hook could do: read standard input and store it as a new private file.
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string input;
    char buffer[65536];
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0;)
        input.append(buffer, static_cast<size_t>(n));
    unsigned char id[16];
    if (getrandom(id, sizeof id, 0) != sizeof id) return 1;
    std::string name = std::string(argv[1]) + "/";
    for (unsigned char b : id)
        name += "0123456789ABCDEF"[b >> 4], name += "0123456789ABCDEF"[b & 15];
    mkdir(argv[1], 0700);
    int fd = open((name + ".json").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 1;
    bool ok = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    return close(fd) == 0 && ok ? 0 : 1;
}
