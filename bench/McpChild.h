/*
 * Runs cindervale-mcp as a child of the bench and exchanges newline-delimited JSON with it. The
 * constructor wires two pipes to the child's standard input and output. call sends one request and
 * reads one reply line, and the destructor closes the input and waits for the child to exit. Calls
 * go one at a time.
 */
#pragma once

// cindervale-mcp as a child process of a bench, spoken to over its standard input and output.

#include "platform/UniqueFd.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace cindervale::bench
{

// cindervale-mcp as a child with its standard input and output on pipes.
class McpChild
{
public:
    McpChild(const std::string &binary, const std::filesystem::path &dataRoot)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        m_in.reset(in[1]);
        m_out.reset(out[0]);
        UniqueFd childIn(in[0]), childOut(out[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
        // The child closes its copies of the parent's pipe ends; if it kept the write end of its
        // own input open, closing m_in would never bring it end-of-file.
        posix_spawn_file_actions_addclose(&actions, m_in.get());
        posix_spawn_file_actions_addclose(&actions, m_out.get());
        const std::string root = dataRoot.string();
        std::vector<char *> argv{const_cast<char *>(binary.c_str()),
                                 const_cast<char *>("--data-root"),
                                 const_cast<char *>(root.c_str()), nullptr};
        // posix_spawn returns an error number rather than setting errno, so rc alone tells whether
        // the start failed.
        int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + binary);
    }
    ~McpChild()
    {
        m_in.reset(); // the end of its input ends it
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    McpChild(const McpChild &) = delete;
    McpChild &operator=(const McpChild &) = delete;

    // One request line out, one reply line back.
    nlohmann::json call(const nlohmann::json &request)
    {
        std::string line = request.dump() + "\n";
        for (std::size_t done = 0; done < line.size();) {
            // write can take only part of the line, so the loop resumes at done until every byte
            // is sent.
            ssize_t n = ::write(m_in.get(), line.data() + done, line.size() - done);
            if (n <= 0)
                throw std::runtime_error("write to the server failed");
            done += static_cast<std::size_t>(n);
        }
        std::size_t end;
        // Reads until a whole line is buffered; any bytes after that newline stay in m_buffer for
        // the next call.
        while ((end = m_buffer.find('\n')) == std::string::npos) {
            char chunk[65536];
            ssize_t n = ::read(m_out.get(), chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("the server closed its output");
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
        nlohmann::json reply = nlohmann::json::parse(m_buffer.substr(0, end));
        m_buffer.erase(0, end + 1);
        return reply;
    }

private:
    pid_t m_pid = -1;
    UniqueFd m_in;
    UniqueFd m_out;
    std::string m_buffer;
};

} // namespace cindervale::bench
