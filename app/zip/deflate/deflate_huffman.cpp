#include "app/zip/deflate/deflate_huffman.h"

#include <algorithm>
#include <iterator>

namespace zel::zip::deflate {

const tree_shape literal_shape{literal_codes, max_bits, extra_length_bits, first_length_code,
                               tables.static_literal_length};
const tree_shape distance_shape{distance_codes, max_bits, extra_distance_bits, 0, nullptr};
const tree_shape bit_length_shape{bit_length_codes, max_bit_length_bits, extra_bit_length_bits, 0, nullptr};

namespace {

// Static distance codes all have 5 bits; the literal shape carries its fixed lengths itself.
uint32_t static_length_of(const tree_shape& shape, uint32_t leaf) {
    if (shape.static_lengths != nullptr) {
        return shape.static_lengths[leaf];
    }
    return &shape == &distance_shape ? static_distance_length : 0;
}

bool has_static_code(const tree_shape& shape) {
    return shape.static_lengths != nullptr || &shape == &distance_shape;
}

// Node n sorts before node m: less frequent, or as frequent with a shallower subtree.
template <uint32_t Leaves>
bool smaller(const DeflateState& s, const huffman_tree<Leaves>& tree, uint32_t n, uint32_t m) {
    return tree.frequency[n] < tree.frequency[m] ||
           (tree.frequency[n] == tree.frequency[m] && s.depth[n] <= s.depth[m]);
}

// Restores the heap order below position k.
template <uint32_t Leaves>
void sift_down(DeflateState& s, const huffman_tree<Leaves>& tree, uint32_t k) {
    const uint32_t v = s.heap[k];
    for (uint32_t j = k << 1; j <= s.heap_length; j <<= 1) {
        if (j < s.heap_length && smaller(s, tree, s.heap[j + 1], s.heap[j])) {
            ++j;
        }
        if (smaller(s, tree, v, s.heap[j])) {
            break;
        }
        s.heap[k] = s.heap[j];
        k = j;
    }
    s.heap[k] = v;
}

// Code lengths from the finished tree (s.heap[heap_max..] holds its nodes, root first),
// limited to shape.max_length.
template <uint32_t Leaves>
void assign_lengths(DeflateState& s, huffman_tree<Leaves>& tree, const tree_shape& shape) {
    constexpr uint32_t heap_end = huffman_tree<Leaves>::nodes;
    std::fill(std::begin(s.length_count), std::end(s.length_count), uint16_t{0});
    tree.length[s.heap[s.heap_max]] = 0;
    uint32_t overflow = 0;
    for (uint32_t h = s.heap_max + 1; h < heap_end; ++h) {
        const uint32_t n = s.heap[h];
        uint32_t bits = tree.length[tree.parent[n]] + 1u;
        if (bits > shape.max_length) {
            bits = shape.max_length;
            ++overflow;
        }
        tree.length[n] = static_cast<uint16_t>(bits);
        if (n > tree.max_code) {
            continue; // an inner node
        }
        ++s.length_count[bits];
        const uint32_t extra = shape.extra_bits != nullptr && n >= shape.extra_base ? shape.extra_bits[n - shape.extra_base] : 0;
        const uint32_t frequency = tree.frequency[n];
        s.optimal_length += frequency * (bits + extra);
        if (has_static_code(shape)) {
            s.static_length += frequency * (static_length_of(shape, n) + extra);
        }
    }
    if (overflow == 0) {
        return;
    }
    // Move leaves up from the deepest level that still has room until the code space fits.
    do {
        uint32_t bits = shape.max_length - 1;
        while (s.length_count[bits] == 0) {
            --bits;
        }
        --s.length_count[bits];
        s.length_count[bits + 1] += 2;
        --s.length_count[shape.max_length];
        overflow -= overflow >= 2 ? 2 : overflow;
    } while (overflow > 0);
    // Hand the lengths out again, the longest to the least frequent leaves.
    uint32_t h = heap_end;
    for (uint32_t bits = shape.max_length; bits != 0; --bits) {
        for (uint32_t n = s.length_count[bits]; n != 0;) {
            const uint32_t m = s.heap[--h];
            if (m > tree.max_code) {
                continue;
            }
            if (tree.length[m] != bits) {
                s.optimal_length += (bits - tree.length[m]) * tree.frequency[m];
                tree.length[m] = static_cast<uint16_t>(bits);
            }
            --n;
        }
    }
}

// Canonical codes from the lengths, stored bit-reversed.
template <uint32_t Leaves>
void assign_codes(DeflateState& s, huffman_tree<Leaves>& tree) {
    uint32_t next[max_bits + 1] = {};
    uint32_t code = 0;
    for (uint32_t bits = 1; bits <= max_bits; ++bits) {
        code = (code + s.length_count[bits - 1]) << 1;
        next[bits] = code;
    }
    if (code + s.length_count[max_bits] - 1 != (1u << max_bits) - 1) {
        record_failure(s, "inconsistent bit counts");
    }
    for (uint32_t n = 0; n <= tree.max_code; ++n) {
        const uint32_t length = tree.length[n];
        if (length == 0) {
            continue;
        }
        if (length > max_bits) {
            record_failure(s, "invalid length");
            continue;
        }
        tree.code[n] = static_cast<uint16_t>(reverse_bits(next[length]++, length));
    }
}

// Walks one code-length sequence in the runs deflate codes it with: a run of one length ends at
// a change of length or at its longest codable count (138 zeros, 7 of another length, or 6
// repeats after the length was sent once). on_run(length, count, previous length) is called at
// the end of every run; count is at least 1.
template <uint32_t Leaves, class OnRun>
void for_each_length_run(const huffman_tree<Leaves>& tree, OnRun on_run) {
    uint32_t previous = 0xFFFF;
    uint32_t next = tree.length[0];
    uint32_t count = 0;
    uint32_t max_count = next == 0 ? 138 : 7;
    for (uint32_t n = 0; n <= tree.max_code; ++n) {
        const uint32_t current = next;
        next = n < tree.max_code ? tree.length[n + 1] : 0xFFFF;
        if (++count < max_count && current == next) {
            continue;
        }
        on_run(current, count, previous);
        count = 0;
        previous = current;
        if (next == 0) {
            max_count = 138;
        } else if (current == next) {
            max_count = 6;
        } else {
            max_count = 7;
        }
    }
}

// The shortest run coded as a repeat: 3 (zeros, or a repeat of a length just sent), else 4.
bool coded_as_repeat(uint32_t length, uint32_t count, uint32_t previous) {
    return count >= (length == 0 || length == previous ? 3u : 4u);
}

// Frequencies of the bit-length codes that describe one code-length sequence.
template <uint32_t Leaves>
void scan_lengths(DeflateState& s, const huffman_tree<Leaves>& tree) {
    for_each_length_run(tree, [&s](uint32_t current, uint32_t count, uint32_t previous) {
        if (!coded_as_repeat(current, count, previous)) {
            s.bit_length.frequency[current] = static_cast<uint16_t>(s.bit_length.frequency[current] + count);
        } else if (current != 0) {
            if (current != previous) {
                ++s.bit_length.frequency[current];
            }
            ++s.bit_length.frequency[repeat_3_6];
        } else if (count <= 10) {
            ++s.bit_length.frequency[zeros_3_10];
        } else {
            ++s.bit_length.frequency[zeros_11_138];
        }
    });
}

void send_bit_length_code(DeflateState& s, uint32_t code) {
    s.bits.send(s.bit_length.code[code], s.bit_length.length[code]);
}

// Sends one code-length sequence with the same runs scan_lengths counted.
template <uint32_t Leaves>
void send_lengths(DeflateState& s, const huffman_tree<Leaves>& tree) {
    for_each_length_run(tree, [&s](uint32_t current, uint32_t count, uint32_t previous) {
        if (!coded_as_repeat(current, count, previous)) {
            for (; count != 0; --count) {
                send_bit_length_code(s, current);
            }
        } else if (current != 0) {
            if (current != previous) {
                send_bit_length_code(s, current);
                --count;
            }
            if (count < 3 || count > 6) {
                record_failure(s, " 3_6?");
            }
            send_bit_length_code(s, repeat_3_6);
            s.bits.send(count - 3, 2);
        } else if (count <= 10) {
            send_bit_length_code(s, zeros_3_10);
            s.bits.send(count - 3, 3);
        } else {
            send_bit_length_code(s, zeros_11_138);
            s.bits.send(count - 11, 7);
        }
    });
}

} // namespace

template <uint32_t Leaves>
void build_tree(DeflateState& s, huffman_tree<Leaves>& tree, const tree_shape& shape) {
    constexpr uint32_t nodes = huffman_tree<Leaves>::nodes;
    s.heap_length = 0;
    s.heap_max = nodes;
    int32_t max_code = -1;
    for (uint32_t n = 0; n < shape.leaves; ++n) {
        if (tree.frequency[n] != 0) {
            s.heap[++s.heap_length] = n;
            max_code = static_cast<int32_t>(n);
            s.depth[n] = 0;
        } else {
            tree.length[n] = 0;
        }
    }
    // Two codes at least, so that every used symbol gets a code of one bit or more.
    while (s.heap_length < 2) {
        const uint32_t node = max_code < 2 ? static_cast<uint32_t>(++max_code) : 0;
        s.heap[++s.heap_length] = node;
        tree.frequency[node] = 1;
        s.depth[node] = 0;
        --s.optimal_length;
        if (has_static_code(shape)) {
            s.static_length -= static_length_of(shape, node);
        }
    }
    tree.max_code = static_cast<uint32_t>(max_code);

    for (uint32_t n = s.heap_length / 2; n >= 1; --n) {
        sift_down(s, tree, n);
    }
    // Join the two least frequent nodes until one is left.
    uint32_t node = shape.leaves;
    do {
        const uint32_t n = s.heap[1];
        s.heap[1] = s.heap[s.heap_length--];
        sift_down(s, tree, 1);
        const uint32_t m = s.heap[1];
        s.heap[--s.heap_max] = n;
        s.heap[--s.heap_max] = m;
        tree.frequency[node] = static_cast<uint16_t>(tree.frequency[n] + tree.frequency[m]);
        s.depth[node] = static_cast<uint8_t>(std::max(s.depth[n], s.depth[m]) + 1);
        tree.parent[n] = tree.parent[m] = static_cast<uint16_t>(node);
        s.heap[1] = node++;
        sift_down(s, tree, 1);
    } while (s.heap_length >= 2);
    s.heap[--s.heap_max] = s.heap[1];

    assign_lengths(s, tree, shape);
    assign_codes(s, tree);
}

template void build_tree(DeflateState&, literal_tree&, const tree_shape&);
template void build_tree(DeflateState&, distance_tree&, const tree_shape&);
template void build_tree(DeflateState&, bit_length_tree&, const tree_shape&);

uint32_t build_bit_length_tree(DeflateState& s) {
    scan_lengths(s, s.literal);
    scan_lengths(s, s.distance);
    build_tree(s, s.bit_length, bit_length_shape);
    uint32_t last = bit_length_codes - 1;
    for (; last >= 3; --last) {
        if (s.bit_length.length[bit_length_order[last]] != 0) {
            break;
        }
    }
    // HLIT, HDIST, HCLEN and three bits per bit-length code.
    s.optimal_length += 3 * (last + 1) + 5 + 5 + 4;
    return last;
}

void send_all_trees(DeflateState& s, uint32_t literal_count, uint32_t distance_count, uint32_t bit_length_count) {
    if (literal_count < 257 || distance_count < 1 || bit_length_count < 4) {
        record_failure(s, "not enough codes");
    }
    if (literal_count > literal_codes || distance_count > distance_codes || bit_length_count > bit_length_codes) {
        record_failure(s, "too many codes");
    }
    s.bits.send(literal_count - 257, 5);
    s.bits.send(distance_count - 1, 5);
    s.bits.send(bit_length_count - 4, 4);
    for (uint32_t rank = 0; rank < bit_length_count; ++rank) {
        s.bits.send(s.bit_length.length[bit_length_order[rank]], 3);
    }
    send_lengths(s, s.literal);
    send_lengths(s, s.distance);
}

} // namespace zel::zip::deflate
