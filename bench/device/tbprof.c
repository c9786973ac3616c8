/* A qemu plugin for device/bench: how often each translation block
 * ran. At exit it writes "address instructions executions" per block to
 * the file given as out=FILE; the bench script adds them up by function.
 * With marks=FILE and mark=ADDRESS (as often as needed), it also writes
 * "mark instructions" to FILE each time the instruction at a mark's
 * address runs: the mark's number (0 for the first mark= given), and the
 * instructions run so far (counted by blocks: up to the end of the block
 * that holds the mark).
 * Inline counters: exact while one thread at a time runs, as in the job
 * with one worker (the main thread waits for it). */
#include <glib.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

struct block {
	uint64_t vaddr, insns, execs;
};

static GPtrArray *blocks;
static GMutex lock;
static const char *out, *marks_out;
static uint64_t total;
static GArray *marks; /* addresses */
static GArray *hits;  /* pairs: mark, total */

static void marked(unsigned int cpu, void *mark)
{
	uint64_t h[2] = {(uintptr_t)mark, total};
	(void)cpu;
	g_mutex_lock(&lock);
	g_array_append_vals(hits, h, 2);
	g_mutex_unlock(&lock);
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
	struct block *b = g_new0(struct block, 1);
	size_t n = qemu_plugin_tb_n_insns(tb);
	(void)id;
	b->vaddr = qemu_plugin_tb_vaddr(tb);
	b->insns = n;
	g_mutex_lock(&lock);
	g_ptr_array_add(blocks, b);
	g_mutex_unlock(&lock);
	qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64,
						 &b->execs, 1);
	if (!marks->len)
		return;
	qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64,
						 &total, n);
	for (size_t i = 0; i < n; i++) {
		struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
		uint64_t a = qemu_plugin_insn_vaddr(insn);
		for (guint m = 0; m < marks->len; m++)
			if (g_array_index(marks, uint64_t, m) == a)
				qemu_plugin_register_vcpu_insn_exec_cb(
					insn, marked, QEMU_PLUGIN_CB_NO_REGS,
					(void *)(uintptr_t)m);
	}
}

static void done(qemu_plugin_id_t id, void *p)
{
	FILE *f = fopen(out, "w");
	(void)id;
	(void)p;
	if (!f)
		return;
	for (guint i = 0; i < blocks->len; i++) {
		struct block *b = g_ptr_array_index(blocks, i);
		if (b->execs)
			fprintf(f, "%" PRIx64 " %" PRIu64 " %" PRIu64 "\n",
				b->vaddr, b->insns, b->execs);
	}
	fclose(f);
	if (!marks_out || !(f = fopen(marks_out, "w")))
		return;
	for (guint i = 0; i + 1 < hits->len; i += 2)
		fprintf(f, "%" PRIu64 " %" PRIu64 "\n",
			g_array_index(hits, uint64_t, i),
			g_array_index(hits, uint64_t, i + 1));
	fclose(f);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id,
					   const qemu_info_t *info, int argc,
					   char **argv)
{
	(void)info;
	marks = g_array_new(FALSE, FALSE, sizeof(uint64_t));
	hits = g_array_new(FALSE, FALSE, sizeof(uint64_t));
	for (int i = 0; i < argc; i++)
		if (!strncmp(argv[i], "out=", 4)) {
			out = argv[i] + 4;
		} else if (!strncmp(argv[i], "marks=", 6)) {
			marks_out = argv[i] + 6;
		} else if (!strncmp(argv[i], "mark=", 5)) {
			uint64_t a = strtoull(argv[i] + 5, NULL, 16);
			g_array_append_val(marks, a);
		}
	if (!out) {
		fprintf(stderr, "tbprof: out=FILE is missing\n");
		return -1;
	}
	blocks = g_ptr_array_new();
	qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
	qemu_plugin_register_atexit_cb(id, done, NULL);
	return 0;
}
