/* A qemu plugin for device/bench and the device tests: the instruction
 * count at each entry of some functions. marks=FILE names them, one
 * "hexaddress name" a line; at exit out=FILE gets "name count" for every
 * entry, in order, and "end count" last. One counter for all threads, added
 * to inline: exact while one thread at a time runs (the job's one worker;
 * the main thread waits).
 *
 * term=N sends the process SIGTERM once the count reaches N, as a quit from
 * the system would come, and notes "term count" then; stop=NAME ends the
 * process at the first entry of NAME, the counts written. */
#include <glib.h>
#include <inttypes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t count, term;
static int termed;
static GHashTable *names; /* address -> name */
static GString *log_;
static GMutex lock;
static const char *out, *stop;

static void done(qemu_plugin_id_t id, void *p)
{
	(void)id;
	(void)p;
	FILE *f = fopen(out, "w");
	if (!f)
		return;
	fputs(log_->str, f);
	fprintf(f, "end %" PRIu64 "\n", count);
	fclose(f);
}

static void entered(unsigned int cpu, void *name)
{
	(void)cpu;
	g_mutex_lock(&lock);
	g_string_append_printf(log_, "%s %" PRIu64 "\n", (const char *)name, count);
	if (stop && !strcmp(name, stop)) {
		done(0, NULL);
		_exit(0);
	}
	g_mutex_unlock(&lock);
}

/* Before each block: whether the count has reached term= yet. */
static void check_term(unsigned int cpu, void *p)
{
	(void)cpu;
	(void)p;
	if (count < term || termed)
		return;
	g_mutex_lock(&lock);
	if (!termed) {
		termed = 1;
		g_string_append_printf(log_, "term %" PRIu64 "\n", count);
		kill(getpid(), SIGTERM);
	}
	g_mutex_unlock(&lock);
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
	(void)id;
	uint64_t a = qemu_plugin_tb_vaddr(tb);
	const char *name = g_hash_table_lookup(names, GSIZE_TO_POINTER(a));
	/* The mark reads the count before the block's own instructions. */
	if (name)
		qemu_plugin_register_vcpu_tb_exec_cb(tb, entered, QEMU_PLUGIN_CB_NO_REGS,
						     (void *)name);
	if (term)
		qemu_plugin_register_vcpu_tb_exec_cb(tb, check_term, QEMU_PLUGIN_CB_NO_REGS,
						     NULL);
	qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &count,
						 qemu_plugin_tb_n_insns(tb));
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
					   int argc, char **argv)
{
	const char *marks = NULL;
	(void)info;
	for (int i = 0; i < argc; i++) {
		if (!strncmp(argv[i], "out=", 4))
			out = argv[i] + 4;
		if (!strncmp(argv[i], "marks=", 6))
			marks = argv[i] + 6;
		if (!strncmp(argv[i], "term=", 5))
			term = strtoull(argv[i] + 5, NULL, 10);
		if (!strncmp(argv[i], "stop=", 5))
			stop = argv[i] + 5;
	}
	FILE *m = marks ? fopen(marks, "r") : NULL;
	if (!out || !m) {
		fprintf(stderr, "marks: out=FILE and a readable marks=FILE are needed\n");
		return -1;
	}
	names = g_hash_table_new(g_direct_hash, g_direct_equal);
	char name[256];
	uint64_t a;
	while (fscanf(m, "%" SCNx64 " %255s", &a, name) == 2)
		g_hash_table_insert(names, GSIZE_TO_POINTER(a), g_strdup(name));
	fclose(m);
	log_ = g_string_new(NULL);
	qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
	qemu_plugin_register_atexit_cb(id, done, NULL);
	return 0;
}
