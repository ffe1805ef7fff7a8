/*
 * Turns an HTML page into Markdown: the source's nesting is bounded, gumbo parses it into a tree
 * held by a budgeted heap, and a walk over the tree writes the text. The walk keeps finished
 * blocks and a buffer of pending inline text; block elements flush the buffer and add blocks,
 * inline elements append to it, and quotes, list items and cells recurse to collect blocks of
 * their own. A pass before the walk marks the elements that hold blocks, which decides how inline
 * elements are handled. The heap must outlive the walk, since nodes, text and attribute values are
 * read from it.
 */
#include "doc_convert/detail/html_to_md.hpp"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <gumbo.h>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/html_nesting.hpp"
#include "doc_convert/detail/markdown.hpp"

namespace zt::doc_convert::detail {

namespace {

// Markup nested deeper than this is read as plain text, so hostile nesting cannot exhaust
// the stack of the worker thread.
constexpr int max_depth = 200;
// Each column a cell spans becomes a real, empty cell in the output, so an absurd colspan would
// inflate the row. With this cap one cell adds at most 63 fillers.
constexpr long max_colspan = 64;
// Nesting the parser itself is given; see limit_nesting.
constexpr std::size_t max_input_depth = 512;

// Gumbo frees its tree recursively, which a deeply nested page could turn into a stack
// overflow. Every allocation is linked into a list instead and released in one flat pass.
// The heap also keeps a budget, and takes what it holds from the conversion's structure budget:
// hostile markup can make the tree a hundred times larger than the page, and gumbo has no way
// to fail, so running out of either jumps out of the parse. Only gumbo's C frames lie between
// the jump and its target, and all they own is in this heap.
class tracked_heap {
public:
    // The list is circular around head_, so linking and unlinking need no case for an empty list
    // or for either end. Its neighbours point back at head_, which is why the heap must not be
    // copied.
    explicit tracked_heap(std::size_t budget) : budget_(budget) { head_.prev = head_.next = &head_; }
    tracked_heap(const tracked_heap&) = delete;
    auto operator=(const tracked_heap&) -> tracked_heap& = delete;
    // Releases whatever the parse left behind, both after a finished parse and after a jump out of
    // one. Each block hands back the same amount it was charged.
    ~tracked_heap() {
        node* n = head_.next;
        while (n != &head_) {
            node* next = n->next;
            give_back_structure(n->size);
            std::free(n);
            n = next;
        }
    }
    // Must point to a buffer that setjmp has filled, in a frame still running, before the first
    // allocation: allocate follows it without a check.
    std::jmp_buf* escape = nullptr;
    bool own_budget_spent = false;  // the parse ended on this heap's budget, not the conversion's

    // Never returns null: it yields a block or jumps to escape. It is static because gumbo takes a
    // plain function pointer and passes the heap back as its user data.
    static auto allocate(void* self, std::size_t size) -> void* {
        auto* h = static_cast<tracked_heap*>(self);
        // malloc's own header and ours count too: trees are mostly tiny allocations.
        const std::size_t cost = size + sizeof(node) + 16;
        // used_ grows only by costs that passed this test, so it never exceeds budget_ and the
        // subtraction cannot wrap around.
        if (cost > h->budget_ - h->used_) {
            h->own_budget_spent = true;
            std::longjmp(*h->escape, 1);
        }
        if (!take_structure(cost)) std::longjmp(*h->escape, 1);
        auto* n = static_cast<node*>(std::malloc(sizeof(node) + size));
        if (n == nullptr) {
            // The block never reached the list, so the destructor would not return this charge; it
            // has to be given back before the jump.
            give_back_structure(cost);
            std::longjmp(*h->escape, 1);
        }
        h->used_ += cost;
        // Keeps the full cost rather than the size asked for, so that what is given back later
        // matches what was taken.
        n->size = cost;
        n->next = h->head_.next;
        n->prev = &h->head_;
        h->head_.next->prev = n;
        h->head_.next = n;
        // The caller's memory starts right after the header. The header's alignment makes its size
        // a multiple of the strictest one, so the memory behind it is aligned for any ordinary
        // type.
        return n + 1;
    }
    static void deallocate(void* self, void* ptr) {
        if (ptr == nullptr) return;
        auto* h = static_cast<tracked_heap*>(self);
        // Steps back from the caller's pointer to the header in front of it, so only pointers that
        // came from allocate may be passed in.
        node* n = static_cast<node*>(ptr) - 1;
        h->used_ -= n->size;
        give_back_structure(n->size);
        n->prev->next = n->next;
        n->next->prev = n->prev;
        std::free(n);
    }

private:
    struct alignas(std::max_align_t) node {
        node* prev;
        node* next;
        std::size_t size;
    };
    node head_{};
    std::size_t budget_;
    std::size_t used_ = 0;
};

// The view points into the parse tree and is valid only as long as the heap. A missing attribute
// and an empty one look the same to callers.
auto attr(const GumboNode* n, const char* name) -> std::string_view {
    if (n->type != GUMBO_NODE_ELEMENT) return {};
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a != nullptr ? std::string_view(a->value) : std::string_view();
}

// Text and document nodes answer GUMBO_TAG_UNKNOWN, so the tag tests below can be asked of any
// node without checking its type first.
auto tag_of(const GumboNode* n) -> GumboTag {
    return (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) ? n->v.element.tag : GUMBO_TAG_UNKNOWN;
}

// Elements that vanish with everything beneath them, text included. Both the walk and raw_text ask
// this, so a script inside a code block is left out as well.
auto is_dropped(GumboTag t) -> bool {
    switch (t) {
        case GUMBO_TAG_HEAD: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_TITLE: case GUMBO_TAG_META: case GUMBO_TAG_LINK:
        case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED: case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH: case GUMBO_TAG_CANVAS: case GUMBO_TAG_SELECT: case GUMBO_TAG_INPUT:
        case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_BUTTON: case GUMBO_TAG_AUDIO: case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_MAP: case GUMBO_TAG_BASE:
            return true;
        default:
            return false;
    }
}

// Elements that end the paragraph around them. A tag not listed here, such as an unknown custom
// element, counts as inline and its text runs on with its neighbours.
auto is_block(GumboTag t) -> bool {
    switch (t) {
        case GUMBO_TAG_HTML: case GUMBO_TAG_BODY: case GUMBO_TAG_P: case GUMBO_TAG_DIV:
        case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
        case GUMBO_TAG_H6: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_TABLE:
        case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_HR: case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE: case GUMBO_TAG_MAIN: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT: case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_LEGEND: case GUMBO_TAG_HGROUP: case GUMBO_TAG_MENU: case GUMBO_TAG_LISTING:
        case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
            return true;
        default:
            return false;
    }
}

// Null means the node cannot have children, as with text; an element without any gives an empty
// vector instead.
auto children_of(const GumboNode* n) -> const GumboVector* {
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    return nullptr;
}

auto child(const GumboVector* v, unsigned i) -> const GumboNode* { return static_cast<const GumboNode*>(v->data[i]); }

// Appends text so that no two spaces meet and no line starts with one; blanks at either end
// of a block go when it is flushed.
void append_text(std::string& buf, std::string_view text) {
    if (text.empty()) return;
    // Appending " b" to "a " gives "a b". Only one blank is removed, because runs of white space
    // in page text are collapsed before they get here.
    if (text.front() == ' ' && !buf.empty() && (buf.back() == ' ' || buf.back() == '\n')) text.remove_prefix(1);
    buf += text;
}

// Text of a subtree, iteratively, with white space kept as written.
auto raw_text(const GumboNode* root) -> std::string {
    std::string out;
    // An explicit stack instead of recursion, because the walk calls this exactly where nesting
    // has become too deep to recurse further.
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            out += n->v.text.text;
            continue;
        }
        if (tag_of(n) == GUMBO_TAG_BR) out += '\n';
        if (is_dropped(tag_of(n))) continue;
        if (const GumboVector* kids = children_of(n)) {
            // Pushed last to first, so that the first child is popped first and the text comes out
            // in document order.
            for (unsigned i = kids->length; i > 0; --i) stack.push_back(child(kids, i - 1));
        }
    }
    return out;
}

// "12. " at the start: a list written by `list`, never a paragraph (those are escaped).
auto starts_with_number_marker(std::string_view text) -> bool {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // For "12. x" the digits end at 2 and the next two characters are ". ", so it matches; "12.x"
    // and ". x" do not. The index never passes the end, so substr cannot throw.
    return i > 0 && text.substr(i, 2) == ". ";
}

// Makes an address fit between the parentheses of a Markdown link, where a blank or an unpaired
// parenthesis would end it early: "a b(1)" becomes "a%20b%281%29". Line breaks and tabs are left
// out.
auto link_target(std::string_view href) -> std::string {
    std::string out;
    for (char c : trim(href)) {
        if (c == ' ') {
            out += "%20";
        } else if (c == '(' || c == ')') {
            out += (c == '(') ? "%28" : "%29";
        } else if (c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// Walks the tree with flow for content that may hold blocks and inline_element for content that
// cannot. Both pass the depth along and fall back to raw_text beyond max_depth, which bounds their
// recursion.
class writer {
public:
    // The marks have to be complete before document runs, since flow consults them for inline
    // elements.
    explicit writer(const GumboNode* root) { mark_blocks(root); }

    auto document(const GumboNode* root) -> std::string { return join_blocks(blocks_of(root, 0)); }

private:
    // The state of one container: its finished blocks in order, and the paragraph still being
    // gathered. Nested containers get a fresh one, so their text cannot mix with the text around
    // them.
    struct flow_state {
        std::vector<std::string> blocks;
        std::string inline_buf;
    };

    std::unordered_set<const GumboNode*> holds_block_;

    // Records every element with a block element somewhere beneath it, in one iterative pass.
    void mark_blocks(const GumboNode* root) {
        std::vector<const GumboNode*> order;
        std::vector<const GumboNode*> stack{root};
        while (!stack.empty()) {
            const GumboNode* n = stack.back();
            stack.pop_back();
            order.push_back(n);
            if (const GumboVector* kids = children_of(n))
                for (unsigned i = 0; i < kids->length; ++i) stack.push_back(child(kids, i));
        }
        // The order list has each parent before its children, so going backwards settles the
        // children first. A mark therefore climbs through every ancestor in a single pass: in a
        // span around a b around a div, the b is marked first and then the span.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const GumboNode* n = *it;
            if (n->parent == nullptr) continue;
            if (is_block(tag_of(n)) || holds_block_.contains(n)) holds_block_.insert(n->parent);
        }
    }

    // Ends the pending paragraph. A buffer of blanks alone adds no block, so callers may flush at
    // any time.
    static void flush(flow_state& st) {
        std::string text(trim(st.inline_buf));
        // A hard break at the very end of a paragraph means nothing. Text never ends in a lone
        // backslash (those are escaped), so a trailing one is what is left of a break.
        while (true) {
            // An odd count means the last backslash is unpaired: "a\" loses it, while "a\\" is an
            // escaped backslash and stays. The loop repeats because trimming can uncover another
            // break.
            std::size_t slashes = 0;
            while (slashes < text.size() && text[text.size() - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 0) break;
            text = std::string(trim(text.substr(0, text.size() - 1)));
        }
        if (!text.empty()) st.blocks.push_back(escape_block_start(std::move(text)));
        st.inline_buf.clear();
    }

    // Collects the blocks of one element's children. The last flush matters: text after the final
    // block element would otherwise be lost.
    auto blocks_of(const GumboNode* parent, int depth) -> std::vector<std::string> {
        flow_state st;
        if (const GumboVector* kids = children_of(parent))
            for (unsigned i = 0; i < kids->length; ++i) flow(child(kids, i), st, depth + 1);
        flush(st);
        // A member of a local object is not moved implicitly on return, so without std::move every
        // string would be copied.
        return std::move(st.blocks);
    }

    // Adds one node to the surrounding state, as inline text, as new blocks, or as nothing for
    // comments and dropped elements. The order of the tests matters: the depth check comes before
    // everything that recurses.
    void flow(const GumboNode* n, flow_state& st, int depth) {
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            append_text(st.inline_buf, escape_inline(collapse_spaces(n->v.text.text)));
            return;
        }
        if (n->type != GUMBO_NODE_ELEMENT) return;
        const GumboTag t = tag_of(n);
        if (is_dropped(t)) return;
        if (depth > max_depth) {
            append_text(st.inline_buf, escape_inline(collapse_spaces(raw_text(n))));
            return;
        }
        // The cases that make a block flush first, so that text before the element stays before
        // it. A line break only adds to the buffer.
        switch (t) {
            case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
            case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: {
                flush(st);
                // Relies on gumbo numbering the heading tags one after another: h3 lies two past
                // h1, which gives level 3.
                const int level = 1 + static_cast<int>(t) - static_cast<int>(GUMBO_TAG_H1);
                // A heading written with # marks ends at the line's end, so blocks and breaks
                // inside it are folded into one line.
                std::string text = one_line(join_blocks(blocks_of(n, depth)));
                if (!text.empty()) st.blocks.push_back(std::string(static_cast<std::size_t>(level), '#') + ' ' + text);
                return;
            }
            case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU:
                flush(st);
                st.blocks.push_back(list(n, t == GUMBO_TAG_OL, depth));
                return;
            case GUMBO_TAG_TABLE:
                flush(st);
                table(n, st, depth);
                return;
            case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
                flush(st);
                st.blocks.push_back(pre(n));
                return;
            case GUMBO_TAG_BLOCKQUOTE: {
                flush(st);
                std::string inner = join_blocks(blocks_of(n, depth));
                if (inner.empty()) return;
                // Nested quotes mark the same text once for every level: counted each time.
                spend_text(2 * (inner.size() + 2 * static_cast<std::size_t>(std::count(inner.begin(), inner.end(), '\n')) + 2));
                std::string quoted = "> ";
                for (char c : inner) {
                    quoted += c;
                    if (c == '\n') quoted += "> ";
                }
                // Drops the blank behind a marker that has no text after it: "> a\n> \n> b"
                // becomes "> a\n>\n> b".
                std::string tidy;
                for (std::size_t i = 0; i < quoted.size(); ++i) {
                    // "> " on an empty line becomes ">".
                    if (quoted[i] == ' ' && i > 0 && quoted[i - 1] == '>' && (i + 1 == quoted.size() || quoted[i + 1] == '\n')) continue;
                    tidy += quoted[i];
                }
                st.blocks.push_back(std::move(tidy));
                return;
            }
            case GUMBO_TAG_HR:
                flush(st);
                st.blocks.emplace_back("---");
                return;
            case GUMBO_TAG_BR:
                // A break at the start of a paragraph or right after another break writes nothing,
                // so several in a row count as one. Blanks before it go, and a backslash at the
                // line's end is Markdown's hard break.
                if (!st.inline_buf.empty() && !st.inline_buf.ends_with('\n')) {
                    while (st.inline_buf.ends_with(' ')) st.inline_buf.pop_back();
                    st.inline_buf += "\\\n";
                }
                return;
            default:
                break;
        }
        if (is_block(t)) {
            flush(st);
            // The text before was flushed and the children fill a state of their own, so
            // "a<div>b</div>c" gives the three blocks a, b and c.
            for (auto& b : blocks_of(n, depth)) st.blocks.push_back(std::move(b));
            return;
        }
        // The element's own marks are not written in this case, because emphasis and links in
        // Markdown cannot reach across blocks.
        if (holds_block_.contains(n)) {
            // An inline element around blocks: its children join the surrounding flow.
            if (const GumboVector* kids = children_of(n))
                for (unsigned i = 0; i < kids->length; ++i) flow(child(kids, i), st, depth + 1);
            return;
        }
        inline_element(n, st.inline_buf, depth);
    }

    // Removes the backslash of each hard break and turns line breaks into blanks, so a break
    // between "a" and "b" ends up as "a b".
    static auto one_line(std::string text) -> std::string {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += (text[i] == '\n') ? ' ' : text[i];
        }
        return collapse_spaces(trim(out));
    }

    // Reached only beneath elements that flow found to hold no block, so everything here can go
    // into one buffer without flushing.
    void inline_children(const GumboNode* n, std::string& buf, int depth) {
        if (const GumboVector* kids = children_of(n)) {
            for (unsigned i = 0; i < kids->length; ++i) {
                const GumboNode* c = child(kids, i);
                if (c->type == GUMBO_NODE_ELEMENT) {
                    inline_element(c, buf, depth + 1);
                } else if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE || c->type == GUMBO_NODE_CDATA) {
                    append_text(buf, escape_inline(collapse_spaces(c->v.text.text)));
                }
            }
        }
    }

    void inline_element(const GumboNode* n, std::string& buf, int depth) {
        const GumboTag t = tag_of(n);
        if (is_dropped(t)) return;
        if (depth > max_depth) {
            append_text(buf, escape_inline(collapse_spaces(raw_text(n))));
            return;
        }
        // Gathers the content in a buffer of its own, because the markers can only be placed once
        // the whole content is known.
        auto wrapped = [&](std::string_view marker) {
            std::string inner;
            inline_children(n, inner, depth);
            append_text(buf, wrap_emphasis(inner, marker));
        };
        switch (t) {
            case GUMBO_TAG_STRONG: case GUMBO_TAG_B: wrapped("**"); return;
            case GUMBO_TAG_EM: case GUMBO_TAG_I: case GUMBO_TAG_CITE: case GUMBO_TAG_DFN: wrapped("*"); return;
            case GUMBO_TAG_DEL: case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: wrapped("~~"); return;
            case GUMBO_TAG_CODE: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: case GUMBO_TAG_TT: {
                // Taken raw and not escaped: inside a code span Markdown shows backslashes as they
                // are, so escapes would become visible.
                const std::string code(trim(collapse_spaces(raw_text(n))));
                if (!code.empty()) append_text(buf, code_span(code));
                return;
            }
            case GUMBO_TAG_BR:
                if (!buf.empty() && !buf.ends_with('\n')) {
                    while (buf.ends_with(' ')) buf.pop_back();
                    buf += "\\\n";
                }
                return;
            case GUMBO_TAG_IMG: {
                const auto src = attr(n, "src");
                const std::string alt = escape_inline(collapse_spaces(attr(n, "alt")));
                // Inline data would flood the Markdown; its description is enough.
                if (src.empty() || trim(src).starts_with("data:")) {
                    append_text(buf, alt);
                } else {
                    append_text(buf, "![" + alt + "](" + link_target(src) + ")");
                }
                return;
            }
            case GUMBO_TAG_A: {
                std::string inner;
                inline_children(n, inner, depth);
                const std::string text(trim(inner));
                const auto href = trim(attr(n, "href"));
                // Without text there is nothing to click on, so the whole link is left out, target
                // included.
                if (text.empty()) return;
                // Eleven characters are the length of the prefix compared below; there is no need
                // to lower-case a long address. A shorter href is simply taken whole.
                const std::string lowered = ascii::to_lower(href.substr(0, 11));
                if (href.empty() || lowered.starts_with("javascript:")) {
                    append_text(buf, inner);
                    return;
                }
                // The 4 stands for the two brackets and two parentheses written around the text
                // and the target.
                spend_text(text.size() + href.size() + 4);
                // Blanks at the edges of the text move outside the brackets, so " x " becomes "
                // [x](u) " and the words around the link stay apart.
                const bool lead = !inner.empty() && inner.front() == ' ';
                const bool tail = !inner.empty() && inner.back() == ' ';
                append_text(buf, std::string(lead ? " " : "") + "[" + text + "](" + link_target(href) + ")" +
                                     (tail ? " " : ""));
                return;
            }
            default:
                inline_children(n, buf, depth);
                return;
        }
    }

    // Writes one list, with each item's later lines indented to sit under its marker. Nested lists
    // come back here, either directly or through the blocks of an item.
    auto list(const GumboNode* n, bool ordered, int depth) -> std::string {
        long number = 1;
        if (ordered) {
            const auto start = attr(n, "start");
            if (!start.empty()) number = std::strtol(std::string(start).c_str(), nullptr, 10);
            // CommonMark allows at most nine digits in a list number, so a start outside that
            // range falls back to 1.
            if (number < 0 || number > 999'999'999) number = 1;
        }
        std::vector<std::string> items;
        const GumboVector* kids = children_of(n);
        for (unsigned i = 0; kids != nullptr && i < kids->length; ++i) {
            const GumboNode* c = child(kids, i);
            const GumboTag t = tag_of(c);
            if (t == GUMBO_TAG_UL || t == GUMBO_TAG_OL) {
                // A list directly inside a list belongs to the item before it.
                std::string sub = list(c, t == GUMBO_TAG_OL, depth + 1);
                if (items.empty()) {
                    items.push_back(std::move(sub));
                } else {
                    // The newline put in front makes the first line of the inner list a following
                    // line too, so it is indented like the rest; substr(1) then takes that newline
                    // off again.
                    items.back() += "\n" + indent_following_lines("\n" + sub, "  ").substr(1);
                }
                continue;
            }
            if (t != GUMBO_TAG_LI) {
                if (c->type == GUMBO_NODE_TEXT && !trim(c->v.text.text).empty()) {
                    items.push_back("- " + escape_inline(std::string(trim(collapse_spaces(c->v.text.text)))));
                }
                continue;
            }
            // The number advances only for real items, so loose text or a list between them leaves
            // no gap in the count.
            const std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
            const auto blocks = blocks_of(c, depth + 1);
            std::string body;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                // An empty inner list yields an empty block, which would otherwise leave stray
                // blank lines in the item.
                if (blocks[b].empty()) continue;
                if (!body.empty()) {
                    // An inner list follows its text directly, while other blocks need a blank
                    // line to remain separate paragraphs.
                    const bool sub_list = blocks[b].starts_with("- ") || starts_with_number_marker(blocks[b]);
                    body += sub_list ? "\n" : "\n\n";
                }
                body += blocks[b];
            }
            // Later lines are indented by the marker's width, which is what keeps them in the
            // item: 2 for "- ", 4 for "10. ".
            items.push_back(marker + indent_following_lines(body, std::string(marker.size(), ' ')));
        }
        // Counts one newline per item, one more than is written: items of 3 and 5 characters count
        // as 10 and give 9. The budget is charged before the joined copy is built.
        std::size_t size = 0;
        for (const auto& item : items) size += item.size() + 1;
        spend_text(size);
        std::string out;
        out.reserve(size);
        for (const auto& item : items) {
            if (!out.empty()) out += '\n';
            out += item;
        }
        return out;
    }

    // Adds the caption as a paragraph and the rows as one pipe table. It takes the state rather
    // than returning a string because it can add two blocks or none.
    void table(const GumboNode* n, flow_state& st, int depth) {
        std::vector<std::vector<std::string>> rows;
        std::vector<const GumboNode*> trs;
        // Rows of this table only, through its sections; nested tables stay inside their cells.
        const GumboVector* kids = children_of(n);
        for (unsigned i = 0; kids != nullptr && i < kids->length; ++i) {
            const GumboNode* c = child(kids, i);
            const GumboTag t = tag_of(c);
            // The section tags are handled below, so rows are gathered in document order whether
            // or not a section surrounds them.
            if (t == GUMBO_TAG_TR) trs.push_back(c);
            if (t == GUMBO_TAG_CAPTION) {
                std::string caption = one_line(join_blocks(blocks_of(c, depth)));
                if (!caption.empty()) st.blocks.push_back(escape_block_start(std::move(caption)));
            }
            if (t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_TFOOT) {
                const GumboVector* rs = children_of(c);
                for (unsigned j = 0; j < rs->length; ++j)
                    if (tag_of(child(rs, j)) == GUMBO_TAG_TR) trs.push_back(child(rs, j));
            }
        }
        for (const GumboNode* tr : trs) {
            std::vector<std::string> row;
            const GumboVector* cells = children_of(tr);
            for (unsigned j = 0; j < cells->length; ++j) {
                const GumboNode* cell = child(cells, j);
                const GumboTag t = tag_of(cell);
                if (t != GUMBO_TAG_TD && t != GUMBO_TAG_TH) continue;
                std::string text;
                const std::string joined = join_blocks(blocks_of(cell, depth + 1));
                for (std::size_t k = 0; k < joined.size(); ++k) {
                    // A row of a pipe table must stay on one line, so a hard break becomes <br>
                    // and any other line break a blank.
                    if (joined[k] == '\\' && k + 1 < joined.size() && joined[k + 1] == '\n') {
                        text += "<br>";
                        ++k;
                    } else {
                        text += joined[k] == '\n' ? ' ' : joined[k];
                    }
                }
                row.push_back(std::move(text));
                long span = std::strtol(std::string(attr(cell, "colspan")).c_str(), nullptr, 10);
                // A colspan of 3 adds two empty cells, keeping later cells in their columns. A
                // missing or unreadable value parses as 0 and adds none.
                for (long s = 1; s < std::min(span, max_colspan); ++s) row.emplace_back();
            }
            if (!row.empty()) rows.push_back(std::move(row));
        }
        if (!rows.empty()) st.blocks.push_back(pipe_table(rows));
    }

    // Keeps the text unescaped and with its own white space, apart from line breaks at the end,
    // which would show up as empty lines before the closing fence.
    static auto pre(const GumboNode* n) -> std::string {
        std::string code = raw_text(n);
        while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
        std::string language;
        // The language may be named on the element itself or on a direct child, commonly a code
        // element. The element comes first, and the first name found is kept.
        std::vector<const GumboNode*> candidates{n};
        if (const GumboVector* kids = children_of(n))
            for (unsigned i = 0; i < kids->length; ++i) candidates.push_back(child(kids, i));
        for (const GumboNode* c : candidates) {
            const auto cls = attr(c, "class");
            for (std::string_view prefix : {"language-", "lang-"}) {
                if (const auto at = cls.find(prefix); at != std::string_view::npos && language.empty()) {
                    auto rest = cls.substr(at + prefix.size());
                    // The name ends at the next blank: "hljs language-cpp dark" gives "cpp".
                    language = std::string(rest.substr(0, rest.find(' ')));
                }
            }
        }
        return fenced_code(code, language);
    }
};

}  // namespace

auto html_to_markdown(std::string_view html) -> zt::result<std::string> {
    // Ordinary pages need some ten to twenty times their size for the tree; the conversion's
    // structure budget bounds it, and so does this where no conversion budget is open.
    return html_to_markdown(html, budget_limits{}.structure_bytes);
}

auto html_to_markdown(std::string_view html, std::size_t tree_budget) -> zt::result<std::string> {
    html = utf8::strip_bom(html);
    if (!utf8::is_valid(html)) return zt::fail("invalid UTF-8 content", zt::error_kind::parse);
    // Declared before everything that reads the tree, so it is destroyed after them.
    tracked_heap heap(tree_budget);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &tracked_heap::allocate;
    options.deallocator = &tracked_heap::deallocate;
    options.userdata = &heap;
    options.max_errors = 0;  // parse errors are not used; keep them from piling up
    // The heap releases the tree, so gumbo's own (recursive) destroy is never called.
    const auto flattened = limit_nesting(html, max_input_depth);
    // The tree keeps pointers into this text, so both the input and the flattened copy have to
    // stay alive until the walk is done.
    const std::string_view source = flattened ? std::string_view(*flattened) : html;
    std::jmp_buf escape;
    heap.escape = &escape;
    GumboOutput* output = nullptr;
    // Returns 0 at first and falls through to the parse; a jump from allocate comes back here with
    // 1. No object with a destructor may be created between this line and the end of the parse,
    // since the jump would skip its cleanup.
    if (setjmp(escape) != 0) {
        return zt::fail(heap.own_budget_spent ? structure_limit_text(tree_budget) : structure_limit_text(),
                        zt::error_kind::invalid_argument);
    }
    output = gumbo_parse_with_options(&options, source.data(), source.size());
    if (output == nullptr) return zt::fail("malformed document: HTML could not be parsed", zt::error_kind::parse);
    writer w(output->document);
    std::string md = w.document(output->document);
    // A page without any text gives an empty string, not a lone newline.
    if (!md.empty()) md += '\n';
    return md;
}

}  // namespace zt::doc_convert::detail
