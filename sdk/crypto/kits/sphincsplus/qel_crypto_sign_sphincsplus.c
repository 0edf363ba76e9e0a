/*
 * Stateless hash-based signatures, version 3.1, built for one parameter set: SHA-256,
 * n = 16, total height 66 in 22 layers, 33 FORS trees of height 6, w = 16, "simple"
 * tweakable hashes.
 *
 * Every tweakable hash is SHA-256 over (public seed padded to one block, 22-byte compressed
 * address, input); the state after the first block is computed once per operation and
 * copied for each hash. Addresses are kept as their 22 compressed bytes.
 */
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/sha.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_sig_internal.h"
#include "qel_enc_sphincsplus.h"
#include "qel_rand.h"

/* n, the length of every hash output, secret value and seed; each tweakable hash keeps only the
   first 16 bytes of SHA-256. */
#define SPX_N 16
#define SPX_FULL_HEIGHT 66
#define SPX_D 22
/* Each of the 22 layers is a subtree of height 66 / 22 = 3, which gives 8 one-time key pairs per
   subtree. */
#define SPX_TREE_HEIGHT (SPX_FULL_HEIGHT / SPX_D)
#define SPX_FORS_HEIGHT 6
#define SPX_FORS_TREES 33
#define SPX_WOTS_W 16
#define SPX_WOTS_LOGW 4
/* 8·16 / 4 = 32 base-16 message digits; adding the 3 checksum digits gives 35 chains, or 560 bytes
   per one-time signature. */
#define SPX_WOTS_LEN1 (8 * SPX_N / SPX_WOTS_LOGW)
#define SPX_WOTS_LEN2 3
#define SPX_WOTS_LEN (SPX_WOTS_LEN1 + SPX_WOTS_LEN2)
#define SPX_WOTS_BYTES (SPX_WOTS_LEN * SPX_N)
/* 6·33 = 198 index bits need (198 + 7) / 8 = 25 bytes, and the top two bits of the last byte are
   never read. */
#define SPX_FORS_MSG_BYTES ((SPX_FORS_HEIGHT * SPX_FORS_TREES + 7) / 8)
#define SPX_FORS_BYTES ((SPX_FORS_HEIGHT + 1) * SPX_FORS_TREES * SPX_N)
#define SPX_BYTES (SPX_N + SPX_FORS_BYTES + SPX_D * (SPX_WOTS_BYTES + SPX_TREE_HEIGHT * SPX_N))
#define SPX_PK_BYTES (2 * SPX_N)
#define SPX_SK_BYTES (4 * SPX_N)
#define SPX_SEED_BYTES (3 * SPX_N)
/* 3·21 = 63 bits select the bottom subtree, read from 8 bytes; the leaf takes 3 bits from one
   byte, so the digest is 25 + 8 + 1 = 34 bytes. */
#define SPX_TREE_BITS (SPX_TREE_HEIGHT * (SPX_D - 1))
#define SPX_TREE_BYTES ((SPX_TREE_BITS + 7) / 8)
#define SPX_LEAF_BITS SPX_TREE_HEIGHT
#define SPX_LEAF_BYTES ((SPX_LEAF_BITS + 7) / 8)
#define SPX_DGST_BYTES (SPX_FORS_MSG_BYTES + SPX_TREE_BYTES + SPX_LEAF_BYTES)
#define SPX_ADDR_BYTES 22
#define SPX_SHA256_BLOCK 64

/* 16 (R) + 7·33·16 (FORS) + 22·(560 + 3·16) = 17088; a parameter change that alters this total
   stops the build here. */
_Static_assert(SPX_BYTES == 17088, "signature size of the built set");

/* Compressed address: byte offsets of its fields. */
enum {
    OFF_LAYER = 0,
    OFF_TREE = 1,
    OFF_TYPE = 9,
    /* Key pairs stay below 8 here, so s_set_keypair writes only byte 13; byte 12 is never set,
       only copied by s_keypair_of. */
    OFF_KP_ADDR2 = 12,
    OFF_KP_ADDR1 = 13,
    OFF_CHAIN = 17,
    OFF_HASH = 21,
    /* Tree height shares byte 17 with the chain, and the last tree-index byte shares 21 with the
       hash; the type byte decides which meaning applies. */
    OFF_TREE_HGT = 17,
    OFF_TREE_INDEX = 18
};

enum {
    /* A zero-initialised address already has type ADDR_WOTS, and verification relies on that. */
    ADDR_WOTS = 0,
    ADDR_WOTSPK = 1,
    ADDR_HASHTREE = 2,
    ADDR_FORSTREE = 3,
    ADDR_FORSPK = 4,
    ADDR_WOTSPRF = 5,
    ADDR_FORSPRF = 6
};

typedef struct spx_addr {
    uint8_t b[SPX_ADDR_BYTES];
} spx_addr;

typedef struct spx_ctx {
    SHA256_CTX seeded; /* after the padded public seed */
    /* Secret seed for the PRF. It is all zeros when verifying, where the PRF is never called. */
    uint8_t sk_seed[SPX_N];
} spx_ctx;

static void s_set_layer(spx_addr *a, uint32_t layer) { a->b[OFF_LAYER] = (uint8_t)layer; }
/* Stored big-endian in bytes 1..8: tree 0x0102 puts 0x01 in byte 7 and 0x02 in byte 8. */
static void s_set_tree(spx_addr *a, uint64_t tree)
{
    for (int i = 0; i < 8; i++)
        a->b[OFF_TREE + i] = (uint8_t)(tree >> (56 - 8 * i));
}
static void s_set_type(spx_addr *a, uint32_t type) { a->b[OFF_TYPE] = (uint8_t)type; }
static void s_set_keypair(spx_addr *a, uint32_t keypair) { a->b[OFF_KP_ADDR1] = (uint8_t)keypair; }
static void s_set_chain(spx_addr *a, uint32_t chain) { a->b[OFF_CHAIN] = (uint8_t)chain; }
static void s_set_hash(spx_addr *a, uint32_t hash) { a->b[OFF_HASH] = (uint8_t)hash; }
static void s_set_tree_height(spx_addr *a, uint32_t h) { a->b[OFF_TREE_HGT] = (uint8_t)h; }
static void s_set_tree_index(spx_addr *a, uint32_t index)
{
    for (int i = 0; i < 4; i++)
        a->b[OFF_TREE_INDEX + i] = (uint8_t)(index >> (24 - 8 * i));
}
/* Layer and tree of in; everything else cleared. */
static spx_addr s_subtree_of(const spx_addr *in)
{
    /* Copies bytes 0..8 (layer and tree); type, key pair, chain, hash and tree fields come back
       zero. */
    spx_addr a = {{0}};
    memcpy(a.b, in->b, OFF_TREE + 8);
    return a;
}
/* Layer, tree and key pair of in; everything else cleared. */
static spx_addr s_keypair_of(const spx_addr *in)
{
    spx_addr a = s_subtree_of(in);
    a.b[OFF_KP_ADDR2] = in->b[OFF_KP_ADDR2];
    a.b[OFF_KP_ADDR1] = in->b[OFF_KP_ADDR1];
    return a;
}

static void s_ctx_init(spx_ctx *ctx, const uint8_t pub_seed[SPX_N], const uint8_t *sk_seed)
{
    /* The public seed is zero-padded to one 64-byte block so its compression runs once here; every
       s_thash then starts from a copy of this state. */
    uint8_t block[SPX_SHA256_BLOCK] = {0};
    memcpy(block, pub_seed, SPX_N);
    SHA256_Init(&ctx->seeded);
    SHA256_Update(&ctx->seeded, block, sizeof(block));
    if (sk_seed)
        memcpy(ctx->sk_seed, sk_seed, SPX_N);
    else
        memset(ctx->sk_seed, 0, SPX_N);
}

/* out = first n bytes of SHA-256(padded seed || address || in, inblocks * n bytes). */
static void s_thash(uint8_t *out, const uint8_t *in, unsigned inblocks, const spx_ctx *ctx, const spx_addr *a)
{
    /* Working on a copy leaves ctx unchanged for later calls. The input is fully absorbed before
       out is written, so in-place hashing in s_gen_chain and s_tree_root works. */
    SHA256_CTX c = ctx->seeded;
    uint8_t md[SHA256_DIGEST_LENGTH];
    SHA256_Update(&c, a->b, SPX_ADDR_BYTES);
    SHA256_Update(&c, in, (size_t)inblocks * SPX_N);
    SHA256_Final(md, &c);
    memcpy(out, md, SPX_N);
}

/* Secret values: the same hash with the secret seed as input. */
static void s_prf_addr(uint8_t out[SPX_N], const spx_ctx *ctx, const spx_addr *a)
{
    s_thash(out, ctx->sk_seed, 1, ctx, a);
}

/* R = HMAC-SHA-256(SK.prf, optrand || m), first n bytes. */
static void s_gen_message_random(uint8_t r[SPX_N], const uint8_t sk_prf[SPX_N], const uint8_t optrand[SPX_N],
                                 const uint8_t *m, size_t mlen)
{
    uint8_t pad[SPX_SHA256_BLOCK], inner[SHA256_DIGEST_LENGTH], md[SHA256_DIGEST_LENGTH];
    SHA256_CTX c;
    /* HMAC with the 16-byte key zero-padded to the block: the inner pad is 0x36 and the outer pad
       is 0x5c. */
    memset(pad, 0x36, sizeof(pad));
    for (int i = 0; i < SPX_N; i++)
        pad[i] ^= sk_prf[i];
    SHA256_Init(&c);
    SHA256_Update(&c, pad, sizeof(pad));
    SHA256_Update(&c, optrand, SPX_N);
    SHA256_Update(&c, m, mlen);
    SHA256_Final(inner, &c);
    memset(pad, 0x5c, sizeof(pad));
    for (int i = 0; i < SPX_N; i++)
        pad[i] ^= sk_prf[i];
    SHA256_Init(&c);
    SHA256_Update(&c, pad, sizeof(pad));
    SHA256_Update(&c, inner, sizeof(inner));
    SHA256_Final(md, &c);
    memcpy(r, md, SPX_N);
    memset(pad, 0, sizeof(pad));
}

static uint64_t s_bytes_to_ull(const uint8_t *in, size_t len)
{
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++)
        v = v << 8 | in[i];
    return v;
}

/* Digest, tree and leaf from MGF1-SHA-256(R || PK.seed || SHA-256(R || PK || M)). */
static void s_hash_message(uint8_t digest[SPX_FORS_MSG_BYTES], uint64_t *tree, uint32_t *leaf, const uint8_t r[SPX_N],
                           const uint8_t pk[SPX_PK_BYTES], const uint8_t *m, size_t mlen)
{
    /* The MGF1 seed is R || PK.seed || SHA-256(R || PK || M), 16 + 16 + 32 = 64 bytes; only the
       first half of pk goes in directly. */
    uint8_t seed[2 * SPX_N + SHA256_DIGEST_LENGTH];
    SHA256_CTX c;
    SHA256_Init(&c);
    SHA256_Update(&c, r, SPX_N);
    SHA256_Update(&c, pk, SPX_PK_BYTES);
    SHA256_Update(&c, m, mlen);
    SHA256_Final(seed + 2 * SPX_N, &c);
    memcpy(seed, r, SPX_N);
    memcpy(seed + SPX_N, pk, SPX_N);
    uint8_t buf[SPX_DGST_BYTES + SHA256_DIGEST_LENGTH];
    /* Counters 0 and 1 produce 64 bytes, which covers the 34 digest bytes; buf has room for the
       whole last block. */
    for (uint32_t counter = 0; counter * SHA256_DIGEST_LENGTH < SPX_DGST_BYTES; counter++) {
        uint8_t ctr[4] = {(uint8_t)(counter >> 24), (uint8_t)(counter >> 16), (uint8_t)(counter >> 8),
                          (uint8_t)counter};
        SHA256_Init(&c);
        SHA256_Update(&c, seed, sizeof(seed));
        SHA256_Update(&c, ctr, 4);
        SHA256_Final(buf + counter * SHA256_DIGEST_LENGTH, &c);
    }
    /* Bytes 0..24 feed FORS, bytes 25..32 give the tree (masked to 63 bits) and byte 33 gives the
       leaf (masked to 0..7). */
    memcpy(digest, buf, SPX_FORS_MSG_BYTES);
    *tree = s_bytes_to_ull(buf + SPX_FORS_MSG_BYTES, SPX_TREE_BYTES) & (~(uint64_t)0 >> (64 - SPX_TREE_BITS));
    *leaf = (uint32_t)s_bytes_to_ull(buf + SPX_FORS_MSG_BYTES + SPX_TREE_BYTES, SPX_LEAF_BYTES) &
            (~(uint32_t)0 >> (32 - SPX_LEAF_BITS));
}

/* Message digits in base w followed by the checksum digits. */
static void s_chain_lengths(unsigned lengths[SPX_WOTS_LEN], const uint8_t msg[SPX_N])
{
    /* High nibble first: byte 0xA3 yields digits 10, then 3. */
    for (unsigned i = 0; i < SPX_WOTS_LEN1; i++)
        lengths[i] = (msg[i / 2] >> (i % 2 ? 0 : 4)) & (SPX_WOTS_W - 1);
    unsigned csum = 0;
    for (unsigned i = 0; i < SPX_WOTS_LEN1; i++)
        csum += SPX_WOTS_W - 1 - lengths[i];
    csum <<= (8 - (SPX_WOTS_LEN2 * SPX_WOTS_LOGW) % 8) % 8; /* unused bits at the low end of two bytes */
    /* Example: if all digits are 0, csum = 32·15 = 480, shifted by 4 to 0x1E00, so the checksum
       digits are 1, 14 and 0; if all digits are 15, they are 0, 0, 0. */
    for (unsigned i = 0; i < SPX_WOTS_LEN2; i++)
        lengths[SPX_WOTS_LEN1 + i] = (csum >> (12 - 4 * i)) & (SPX_WOTS_W - 1);
}

/* Walks steps links of a chain from position start. */
static void s_gen_chain(uint8_t out[SPX_N], const uint8_t in[SPX_N], unsigned start, unsigned steps, const spx_ctx *ctx,
                        spx_addr *a)
{
    memcpy(out, in, SPX_N);
    /* The i < 16 bound stops every chain at position 15. Each link is hashed with its own position
       in the hash byte. */
    for (unsigned i = start; i < start + steps && i < SPX_WOTS_W; i++) {
        s_set_hash(a, i);
        s_thash(out, out, 1, ctx, a);
    }
}

/*
 * One-time key pair number leaf of the subtree in sub: its compressed public key into
 * leaf_out and, when sig is given, the chain values the message lengths ask for.
 */
static void s_wots_leaf(uint8_t leaf_out[SPX_N], uint8_t *sig, const unsigned *lengths, const spx_ctx *ctx,
                        const spx_addr *sub, uint32_t leaf)
{
    uint8_t pk[SPX_WOTS_BYTES], sk[SPX_N];
    spx_addr a = s_subtree_of(sub);
    s_set_keypair(&a, leaf);
    for (unsigned i = 0; i < SPX_WOTS_LEN; i++) {
        s_set_chain(&a, i);
        s_set_hash(&a, 0);
        s_set_type(&a, ADDR_WOTSPRF);
        /* The chain's secret start comes from the PRF address (chain i, hash 0); the type goes
           back to ADDR_WOTS before the chain is walked. */
        s_prf_addr(sk, ctx, &a);
        s_set_type(&a, ADDR_WOTS);
        if (sig) {
            /* The signature value sits lengths[i] links up. Walking on for the remaining 15 −
               lengths[i] links reaches the same end as the other branch, so one pass gives both
               signature and leaf. */
            s_gen_chain(sig + i * SPX_N, sk, 0, lengths[i], ctx, &a);
            s_gen_chain(pk + i * SPX_N, sig + i * SPX_N, lengths[i], SPX_WOTS_W - 1 - lengths[i], ctx, &a);
        } else {
            s_gen_chain(pk + i * SPX_N, sk, 0, SPX_WOTS_W - 1, ctx, &a);
        }
    }
    spx_addr pk_addr = s_subtree_of(sub);
    s_set_type(&pk_addr, ADDR_WOTSPK);
    s_set_keypair(&pk_addr, leaf);
    s_thash(leaf_out, pk, SPX_WOTS_LEN, ctx, &pk_addr);
    memset(sk, 0, sizeof(sk));
}

/*
 * Merkle tree of 2^height leaves given in nodes (overwritten): the root, and the
 * authentication path of leaf_idx. Node addresses carry tree index (offset + i) >> h.
 */
static void s_tree_root(uint8_t root[SPX_N], uint8_t *auth, uint8_t *nodes, unsigned height, uint32_t leaf_idx,
                        uint32_t offset, const spx_ctx *ctx, spx_addr *tree_addr)
{
    /* Parent i overwrites slot i after slots 2i and 2i+1 are read, and no later parent at that
       level needs those slots. Example at height 3, leaf 5: auth gets leaf 4, level-1 node 3 and
       level-2 node 0. */
    unsigned count = 1u << height;
    for (unsigned h = 0; h < height; h++, count >>= 1) {
        memcpy(auth + h * SPX_N, nodes + ((leaf_idx >> h) ^ 1) * SPX_N, SPX_N);
        s_set_tree_height(tree_addr, h + 1);
        for (unsigned i = 0; i < count / 2; i++) {
            /* offset numbers this tree's nodes within a shared index space: FORS tree 2 (offset
               128) numbers its level-1 nodes from 64. */
            s_set_tree_index(tree_addr, i + (offset >> (h + 1)));
            s_thash(nodes + i * SPX_N, nodes + 2 * i * SPX_N, 2, ctx, tree_addr);
        }
    }
    memcpy(root, nodes, SPX_N);
}

/* Root from a leaf and its authentication path. */
static void s_compute_root(uint8_t root[SPX_N], const uint8_t leaf[SPX_N], uint32_t leaf_idx, uint32_t offset,
                           const uint8_t *auth, unsigned height, const spx_ctx *ctx, spx_addr *tree_addr)
{
    uint8_t buf[2 * SPX_N];
    /* A node with an odd index is the right half of the pair. Each parent goes back into the half
       matching its own parity, or into root at the top, so buf then holds the next pair. */
    memcpy(buf + (leaf_idx & 1 ? SPX_N : 0), leaf, SPX_N);
    for (unsigned h = 0; h < height; h++) {
        memcpy(buf + ((leaf_idx >> h) & 1 ? 0 : SPX_N), auth + h * SPX_N, SPX_N);
        s_set_tree_height(tree_addr, h + 1);
        s_set_tree_index(tree_addr, (leaf_idx >> (h + 1)) + (offset >> (h + 1)));
        uint8_t *dst = h + 1 == height ? root : buf + ((leaf_idx >> (h + 1)) & 1 ? SPX_N : 0);
        uint8_t node[SPX_N];
        s_thash(node, buf, 2, ctx, tree_addr);
        memcpy(dst, node, SPX_N);
    }
}

/*
 * Signs msg (n bytes) with key pair leaf_idx of the subtree (layer, tree): one-time
 * signature and authentication path into sig, the subtree's root into root.
 */
static void s_merkle_sign(uint8_t *sig, uint8_t root[SPX_N], const uint8_t msg[SPX_N], const spx_ctx *ctx,
                          uint32_t layer, uint64_t tree, uint32_t leaf_idx)
{
    spx_addr sub = {{0}};
    s_set_layer(&sub, layer);
    s_set_tree(&sub, tree);
    unsigned lengths[SPX_WOTS_LEN];
    /* In key generation msg is NULL and lengths stays unset. It is never read then, because every
       leaf gets a NULL sig. */
    if (msg)
        s_chain_lengths(lengths, msg);
    /* All 8 leaves are rebuilt on each call; only leaf_idx also writes its one-time signature. */
    uint8_t nodes[(1u << SPX_TREE_HEIGHT) * SPX_N];
    for (uint32_t i = 0; i < (1u << SPX_TREE_HEIGHT); i++)
        s_wots_leaf(nodes + i * SPX_N, msg && i == leaf_idx ? sig : NULL, lengths, ctx, &sub, i);
    spx_addr tree_addr = sub;
    s_set_type(&tree_addr, ADDR_HASHTREE);
    uint8_t auth[SPX_TREE_HEIGHT * SPX_N];
    /* lengths was taken from msg before root is written here, so callers may pass the same buffer
       as msg and root. */
    s_tree_root(root, auth, nodes, SPX_TREE_HEIGHT, leaf_idx, 0, ctx, &tree_addr);
    if (sig)
        memcpy(sig + SPX_WOTS_BYTES, auth, sizeof(auth));
}

static void s_message_to_indices(uint32_t indices[SPX_FORS_TREES], const uint8_t m[SPX_FORS_MSG_BYTES])
{
    unsigned offset = 0;
    for (unsigned i = 0; i < SPX_FORS_TREES; i++) {
        indices[i] = 0;
        /* Bits are read least-significant first within each byte. If m[0] = 0x05, tree 0 gets
           index 5. */
        for (unsigned j = 0; j < SPX_FORS_HEIGHT; j++, offset++)
            indices[i] ^= (uint32_t)((m[offset >> 3] >> (offset & 7)) & 1u) << j;
    }
}

static void s_fors_sign(uint8_t *sig, uint8_t pk[SPX_N], const uint8_t m[SPX_FORS_MSG_BYTES], const spx_ctx *ctx,
                        const spx_addr *fors_addr)
{
    uint32_t indices[SPX_FORS_TREES];
    uint8_t roots[SPX_FORS_TREES * SPX_N];
    uint8_t nodes[(1u << SPX_FORS_HEIGHT) * SPX_N];
    s_message_to_indices(indices, m);
    spx_addr leaf_addr = s_keypair_of(fors_addr), tree_addr = s_keypair_of(fors_addr);
    s_set_type(&tree_addr, ADDR_FORSTREE);
    for (uint32_t i = 0; i < SPX_FORS_TREES; i++) {
        uint32_t offset = i << SPX_FORS_HEIGHT;
        for (uint32_t j = 0; j < (1u << SPX_FORS_HEIGHT); j++) {
            s_set_tree_index(&leaf_addr, offset + j);
            s_set_type(&leaf_addr, ADDR_FORSPRF);
            uint8_t *leaf = nodes + j * SPX_N;
            /* The chosen leaf's secret itself goes into the signature, not its hash; the verifier
               hashes it again. */
            s_prf_addr(leaf, ctx, &leaf_addr);
            if (j == indices[i])
                memcpy(sig, leaf, SPX_N);
            s_set_type(&leaf_addr, ADDR_FORSTREE);
            s_thash(leaf, leaf, 1, ctx, &leaf_addr);
        }
        /* The 6-node path follows the 16-byte secret, so each tree takes 7·16 = 112 bytes of the
           signature. */
        s_tree_root(roots + i * SPX_N, sig + SPX_N, nodes, SPX_FORS_HEIGHT, indices[i], offset, ctx, &tree_addr);
        sig += SPX_N * (SPX_FORS_HEIGHT + 1);
    }
    spx_addr pk_addr = s_keypair_of(fors_addr);
    s_set_type(&pk_addr, ADDR_FORSPK);
    /* The 33 roots are compressed into the FORS public key, which becomes the message signed at
       layer 0. */
    s_thash(pk, roots, SPX_FORS_TREES, ctx, &pk_addr);
}

static void s_fors_pk_from_sig(uint8_t pk[SPX_N], const uint8_t *sig, const uint8_t m[SPX_FORS_MSG_BYTES],
                               const spx_ctx *ctx, const spx_addr *fors_addr)
{
    uint32_t indices[SPX_FORS_TREES];
    uint8_t roots[SPX_FORS_TREES * SPX_N], leaf[SPX_N];
    s_message_to_indices(indices, m);
    spx_addr tree_addr = s_keypair_of(fors_addr);
    s_set_type(&tree_addr, ADDR_FORSTREE);
    for (uint32_t i = 0; i < SPX_FORS_TREES; i++) {
        uint32_t offset = i << SPX_FORS_HEIGHT;
        /* The height is reset to 0 because s_compute_root left it at 6 for the previous tree. The
           leaf must be hashed under the signer's address: height 0, index offset + chosen leaf. */
        s_set_tree_height(&tree_addr, 0);
        s_set_tree_index(&tree_addr, indices[i] + offset);
        s_thash(leaf, sig, 1, ctx, &tree_addr);
        s_compute_root(roots + i * SPX_N, leaf, indices[i], offset, sig + SPX_N, SPX_FORS_HEIGHT, ctx, &tree_addr);
        sig += SPX_N * (SPX_FORS_HEIGHT + 1);
    }
    spx_addr pk_addr = s_keypair_of(fors_addr);
    s_set_type(&pk_addr, ADDR_FORSPK);
    s_thash(pk, roots, SPX_FORS_TREES, ctx, &pk_addr);
}

int SPX_randombytes(void *buffer, size_t size)
{
    /* The limit keeps the cast to int from changing the size. */
    if (size > INT32_MAX)
        return -1;
    return randombytes(buffer, (int)size);
}

int sphincsplus_crypto_sign_seed_keypair(uint8_t *pk, uint8_t *sk, const uint8_t *seed)
{
    if (!pk || !sk || !seed)
        return -1;
    spx_ctx ctx;
    /* The 48-byte seed fills SK.seed, SK.prf and PK.seed, and the root goes into the last 16
       bytes: sk = SK.seed || SK.prf || PK.seed || root, and pk = PK.seed || root. */
    memcpy(sk, seed, SPX_SEED_BYTES);
    memcpy(pk, sk + 2 * SPX_N, SPX_N);
    s_ctx_init(&ctx, pk, sk);
    /* Only the top subtree (layer 21, tree 0) is built; with NULL sig and msg its root is the only
       output. */
    s_merkle_sign(NULL, sk + 3 * SPX_N, NULL, &ctx, SPX_D - 1, 0, 0);
    memcpy(pk + SPX_N, sk + 3 * SPX_N, SPX_N);
    qel_sig_wipe(&ctx, sizeof(ctx));
    return 0;
}

int sphincsplus_crypto_sign_signature(uint8_t *sig, size_t *siglen, const uint8_t *m, size_t mlen, const uint8_t *sk)
{
    if (siglen)
        *siglen = 0;
    if (!sig || !sk || (!m && mlen))
        return -1;
    const uint8_t *sk_prf = sk + SPX_N, *pk = sk + 2 * SPX_N;
    spx_ctx ctx;
    s_ctx_init(&ctx, pk, sk);
    uint8_t optrand[SPX_N], mhash[SPX_FORS_MSG_BYTES], root[SPX_N];
    SPX_randombytes(optrand, SPX_N);
    /* R becomes the first 16 signature bytes and is read back from sig by s_hash_message, so this
       must happen first. */
    s_gen_message_random(sig, sk_prf, optrand, m, mlen);
    uint64_t tree;
    uint32_t leaf;
    s_hash_message(mhash, &tree, &leaf, sig, pk, m, mlen);
    sig += SPX_N;
    spx_addr fors_addr = {{0}};
    s_set_tree(&fors_addr, tree);
    s_set_keypair(&fors_addr, leaf);
    s_fors_sign(sig, root, mhash, &ctx, &fors_addr);
    sig += SPX_FORS_BYTES;
    for (uint32_t i = 0; i < SPX_D; i++) {
        /* root is both input and output: each layer signs the previous root, then replaces it with
           its own subtree root. */
        s_merkle_sign(sig, root, root, &ctx, i, tree, leaf);
        sig += SPX_WOTS_BYTES + SPX_TREE_HEIGHT * SPX_N;
        /* Going up a layer, the tree number's low 3 bits become the leaf in the parent tree. For
           example, tree 46 (0b101110) gives leaf 6 in tree 5. */
        leaf = (uint32_t)(tree & ((1u << SPX_TREE_HEIGHT) - 1));
        tree >>= SPX_TREE_HEIGHT;
    }
    qel_sig_wipe(&ctx, sizeof(ctx));
    if (siglen)
        *siglen = SPX_BYTES;
    return 0;
}

int sphincsplus_crypto_sign_verify(const uint8_t *sig, size_t siglen, const uint8_t *m, size_t mlen, const uint8_t *pk)
{
    if (!sig || !pk || (!m && mlen) || siglen != SPX_BYTES)
        return -1;
    spx_ctx ctx;
    s_ctx_init(&ctx, pk, NULL);
    uint8_t mhash[SPX_FORS_MSG_BYTES], root[SPX_N], wots_pk[SPX_WOTS_BYTES], leaf_node[SPX_N];
    uint64_t tree;
    uint32_t leaf;
    s_hash_message(mhash, &tree, &leaf, sig, pk, m, mlen);
    sig += SPX_N;
    spx_addr fors_addr = {{0}};
    s_set_tree(&fors_addr, tree);
    s_set_keypair(&fors_addr, leaf);
    s_fors_pk_from_sig(root, sig, mhash, &ctx, &fors_addr);
    sig += SPX_FORS_BYTES;
    for (uint32_t i = 0; i < SPX_D; i++) {
        spx_addr sub = {{0}};
        s_set_layer(&sub, i);
        s_set_tree(&sub, tree);
        spx_addr wots_addr = sub;
        s_set_keypair(&wots_addr, leaf);
        unsigned lengths[SPX_WOTS_LEN];
        s_chain_lengths(lengths, root);
        for (unsigned c = 0; c < SPX_WOTS_LEN; c++) {
            s_set_chain(&wots_addr, c);
            /* Each signature value is completed from position lengths[c] to 15. This reproduces
               the signer's chain end only for the same message digits. */
            s_gen_chain(wots_pk + c * SPX_N, sig + c * SPX_N, lengths[c], SPX_WOTS_W - 1 - lengths[c], &ctx,
                        &wots_addr);
        }
        sig += SPX_WOTS_BYTES;
        spx_addr pk_addr = s_keypair_of(&wots_addr);
        s_set_type(&pk_addr, ADDR_WOTSPK);
        s_thash(leaf_node, wots_pk, SPX_WOTS_LEN, &ctx, &pk_addr);
        spx_addr tree_addr = sub;
        s_set_type(&tree_addr, ADDR_HASHTREE);
        /* Offset 0: subtree nodes are numbered from zero, unlike FORS trees, which share one index
           space. */
        s_compute_root(root, leaf_node, leaf, 0, sig, SPX_TREE_HEIGHT, &ctx, &tree_addr);
        sig += SPX_TREE_HEIGHT * SPX_N;
        leaf = (uint32_t)(tree & ((1u << SPX_TREE_HEIGHT) - 1));
        tree >>= SPX_TREE_HEIGHT;
    }
    /* Accepts only if the root reached after all 22 layers equals the public root. */
    return memcmp(root, pk + SPX_N, SPX_N) ? -1 : 0;
}

int sphincsplus_crypto_sign(uint8_t *sm, size_t *smlen, const uint8_t *m, size_t mlen, const uint8_t *sk)
{
    if (smlen)
        *smlen = 0;
    /* A mlen above SIZE_MAX − 17088 would make *smlen wrap. */
    if (!sm || !smlen || (!m && mlen) || mlen > SIZE_MAX - SPX_BYTES)
        return -1;
    size_t siglen = 0;
    /* The message is moved behind the 17088-byte signature area first, so m may overlap sm;
       signing then reads the moved copy. */
    if (mlen)
        memmove(sm + SPX_BYTES, m, mlen);
    if (sphincsplus_crypto_sign_signature(sm, &siglen, sm + SPX_BYTES, mlen, sk))
        return -1;
    *smlen = siglen + mlen;
    return 0;
}

int sphincsplus_crypto_sign_open(uint8_t *m, size_t *mlen, const uint8_t *sm, size_t smlen, const uint8_t *pk)
{
    if (mlen)
        *mlen = 0;
    if (!m || !mlen || !sm || smlen < SPX_BYTES)
        return -1;
    size_t len = smlen - SPX_BYTES;
    /* The first 17088 bytes are the signature; the rest, smlen − 17088 bytes, is the message. */
    if (sphincsplus_crypto_sign_verify(sm, SPX_BYTES, sm + SPX_BYTES, len, pk)) {
        /* m must hold smlen − 17088 bytes even on failure, since that many are zeroed. */
        memset(m, 0, len);
        return -1;
    }
    memmove(m, sm + SPX_BYTES, len);
    *mlen = len;
    return 0;
}
