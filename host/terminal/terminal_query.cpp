// Asking the taken terminal what it can do (capabilities.hpp), and drawing by the answers: by the
// terminal's environment for the process's own terminal, by the session's rules for another
// party's (session_policy.hpp).
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/terminal/capabilities.hpp"
#include "host/terminal/terminal_host.hpp"

namespace telvo {

void TerminalHost::query_capabilities() {
    // The Linux console's answers are known: it has no OSC 4 (its palette has its own sequence).
    if (linux_console_ || !screen_taken_.load() || capabilities_asked_) return;
    capabilities_asked_ = true;
    const std::string_view request =
        policy_ != nullptr ? policy_->capability_request() : CapabilityQuery::request_for(identity_);
    write_all(request.data(), request.size());
    CapabilityQuery query(clock_());
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    KeyDecoder& decoder = pump_.decoder();
    decoder.listen_for_replies(&query);
    std::uint8_t buffer[512];
    while (!query.done(clock_()) && !output_lost_) {
        const std::uint64_t now = clock_();
        pollfd keyboard{transport_->input_fd(), POLLIN, 0};
        const int wait_ms = static_cast<int>((query.deadline_us() - now + 999) / 1000);
        const int ready = ::poll(&keyboard, 1, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Replies and what is typed meanwhile alike go to the decoder, which hands the replies on.
        const std::size_t room = std::min(sizeof buffer, decoder.space_bytes());
        if (room == 0) break;
        const ssize_t n = transport_->read(buffer, room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // hung up: the pump finds out on its own read
        decoder.feed(buffer, static_cast<std::size_t>(n), clock_());
    }
    decoder.stop_listening(clock_() + CapabilityQuery::late_reply_limit_us);

    record_transport_events();
    const TerminalCapabilities& found = query.found();
    if (policy_ != nullptr) {
        use_options_locked(policy_->options_after_query(render_options_, found, transport_->terminal_type()));
        terminal_type_arrived_.store(false);  // settled here
        return;
    }
    RenderOptions options = render_options_;
    options.synchronized_updates = use_synchronized_updates(found);
    // The palette stands for the exact VGA colours: not where the user asked for fewer.
    options.terminal_palette = use_terminal_palette(found, identity_) &&
                               colours_override_.value_or(ColourMode::truecolor) == ColourMode::truecolor;
    options.cursor_colour = use_cursor_colour(found, identity_);
    use_options_locked(options);
}

void TerminalHost::use_options_locked(const RenderOptions& options) {
    keep_pending_frame();  // the old renderer's buffer goes
    render_options_ = options;
    renderer_ = std::make_unique<Renderer>(options);
    repaint_needed_ = true;
    // Keys come in the dialect frames go out in: an ANSI-BBS client's, its glyphs in code page 437
    // or UTF-8 as the frames' are.
    if (options.sequences == Sequences::ansi_bbs)
        pump_.decoder().take_ansi_bbs_keys(options.glyphs == GlyphEncoding::cp437);
    choose_steps();
}

// A terminal type named late (a slow link) may change the glyphs; the screen is drawn again then.
void TerminalHost::settle_glyphs() {
    if (policy_ == nullptr) return;
    RenderOptions options = render_options_;
    options.glyphs = policy_->glyphs_for(transport_->terminal_type());
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    if (options.glyphs == render_options_.glyphs) {
        pump_.decoder().take_ansi_bbs_keys(options.glyphs == GlyphEncoding::cp437);
        return;
    }
    use_options_locked(options);
}

}  // namespace telvo
