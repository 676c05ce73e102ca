// The arguments of orv install, port, printer, print and job.
#include "tools/orv/print_cli.h"

#include "tools/orv/printer_options.h"

namespace orv::tool {

// The command objects are static because the parser keeps references to their members, and each
// callback one to the whole object; both are used when app parses, after this function has
// returned. A callback only stores the chosen command in run, so nothing is executed during
// parsing. There is one set of objects per process: a second parse would start from the values the
// first one left.
void AddPrintCommands(CLI::App& app, std::function<int()>& run) {
  static Install install;
  CLI::App* installCommand = AddSpoolerCommand(
      app, "install", "copy the built deliverables into the root and register drivers and monitors", install, run);
  installCommand->add_option("--from", install.from, "the folder of the built deliverables (default: orv's own)")
      ->type_name("DIR");

  // ---- orv port ----
  CLI::App* port = app.add_subcommand("port", "network ports of the \"ORV Net Port\" monitor");
  // Exactly one subcommand must follow, so "orv port" alone is refused by the parser. The other
  // command groups below keep the same rule.
  port->require_subcommand(1);
  static PortAdd portAdd;
  CLI::App* add = AddSpoolerCommand(*port, "add", "add a port for a printer's host name or address", portAdd, run);
  // A name without dashes makes a positional argument, here and in the other commands that take a
  // NAME, PORT, MODEL or ID.
  add->add_option("HOST", portAdd.host)->required();
  add->add_option("--tcp-port", portAdd.tcpPort, "TCP port (default 2000)");
  add->add_option("--timeout", portAdd.timeout, "seconds for each send and receive (default 30)");
  static PortList portList;
  CLI::App* plistPorts = AddSpoolerCommand(*port, "list", "list every port with its monitor", portList, run);
  plistPorts->add_flag("--json", portList.json, "as JSON (see the README)");
  static PortSet portSet;
  // Neither setting is marked as required, so either can be given without the other.
  CLI::App* set = AddSpoolerCommand(*port, "set", "change a port's TCP port or time-out", portSet, run);
  set->add_option("PORT", portSet.port)->required();
  set->add_option("--tcp-port", portSet.tcpPort);
  set->add_option("--timeout", portSet.timeout);
  static PortDelete portDelete;
  CLI::App* del = AddSpoolerCommand(*port, "delete", "delete a port no printer uses", portDelete, run);
  del->add_option("PORT", portDelete.port)->required();

  // ---- orv printer ----
  CLI::App* printer = app.add_subcommand("printer", "printers");
  printer->require_subcommand(1);
  static PrinterAdd printerAdd;
  CLI::App* padd = AddSpoolerCommand(*printer, "add", "add a printer", printerAdd, run);
  padd->add_option("NAME", printerAdd.name)->required();
  padd->add_option("--driver", printerAdd.driver, "a model name, e.g. \"Lumeno Print System T50\"")->required();
  padd->add_option("--port", printerAdd.port, "a port of orv port list")->required();
  static PrinterList printerList;
  CLI::App* plist = AddSpoolerCommand(*printer, "list", "list the printers with driver and port", printerList, run);
  plist->add_flag("--json", printerList.json, "as JSON (see the README)");
  static PrinterShow printerShow;
  CLI::App* show = AddSpoolerCommand(
      *printer, "show", "the printer's model, port, default settings and what it reported", printerShow, run);
  show->add_option("NAME", printerShow.name)->required();
  show->add_flag("--json", printerShow.json, "as JSON (see the README)");
  static PrinterRefresh printerRefresh;
  CLI::App* refresh = AddSpoolerCommand(
      *printer, "refresh", "ask the printer for its configuration, then show its status", printerRefresh, run);
  refresh->add_option("NAME", printerRefresh.name)->required();
  refresh->add_flag("--json", printerRefresh.json, "the status as JSON (see the README)");
  static PrinterDelete printerDelete;
  CLI::App* pdel = AddSpoolerCommand(*printer, "delete", "delete a printer", printerDelete, run);
  pdel->add_option("NAME", printerDelete.name)->required();
  pdel->add_flag("--cancel-jobs", printerDelete.cancelJobs, "cancel the printer's jobs first (else a printer with jobs is kept)");

  // ---- orv print ----
  static Print print;
  // Of the print options the parser demands only the printer. Run checks the rest before any job
  // starts: exactly one source among --test-page, --raw and the FILEs, not both orientations, and
  // not --fit together with --scale.
  CLI::App* p = AddSpoolerCommand(app, "print", "print documents, the test page or a printer job file", print, run);
  p->add_option("--printer", print.printer)->required();
  p->add_flag("--landscape", print.landscape, "landscape, whatever the pages' shape");
  p->add_flag("--portrait", print.portrait, "portrait, whatever the pages' shape");
  // The added help text belongs to "auto", which is no real paper name: LoadPrinter drops it
  // before the options are applied, and PrintDocument then picks the paper from the first selected
  // page. Run therefore refuses it without a FILE.
  AddPrinterOptions(*p, print.options,
                    ", or auto: the smallest paper that holds the first page, else a roll of the page's size");
  // The same list is applied to every FILE, and the first page it selects decides the orientation
  // and the "auto" paper of that job.
  p->add_option("--pages", print.pages, "the pages to print, e.g. 1-3,7 (default: all)")->type_name("LIST");
  p->add_flag("--fit", print.fit, "scale each page to the paper's printable area");
  // Left unset when not given, so that Run can refuse even "--scale 100" beside --fit.
  // PrintDocument takes an unset scale as 100 and divides by 100: 50 gives the factor 0.5.
  p->add_option("--scale", print.scale, "scale each page, in percent (default 100)")->type_name("PERCENT");
  // This also changes where the driver gets its facts: with an output file it reads the stored
  // configuration instead of asking the printer. The spooler writes inside the root first, and the
  // file is moved here once the job has ended as printed.
  p->add_option("--output", print.output, "write the job to this file instead of the printer's port")
      ->type_name("FILE");
  // With --output the job file is kept there; otherwise it lies in a temporary folder that is
  // removed afterwards. One job's pictures go straight into DIR, those of several jobs into DIR/1,
  // DIR/2 and so on.
  p->add_option("--preview", print.preview, "draw each job's pages into PNG files in this folder and send nothing")
      ->type_name("DIR");
  p->add_flag("--test-page", print.testPage, "the built-in test page");
  // The script runs before the named options are applied, so an option on the command line wins
  // over what the script set.
  p->add_option("--properties-script", print.propertiesScript, "set the job's options through the document sheet")
      ->type_name("FILE");
  // Giving either ID also selects the wording of the error when the job filter refuses the job.
  p->add_option("--user-id", print.userId, "the user ID the printer's accounting asks for")->type_name("ID");
  p->add_option("--account-id", print.accountId,
                "the account ID the printer's accounting asks for (below firmware 6.0: ACCOUNT.SUBACCOUNT, "
                "e.g. 1234.56)")
      ->type_name("ID");
  // Page and layout options such as --pages and --fit have no effect on such a file, since
  // PrintRaw copies its bytes to the spooler without loading the printer's settings.
  p->add_option("--raw", print.raw, "send a file that is a printer job already (PJL, HP-GL/2, HP-RTL) unchanged")
      ->type_name("FILE");
  // Without --preview all files are opened and checked before the first job starts, so an
  // unreadable last file keeps the earlier ones from printing too.
  p->add_option("FILE", print.files, "PDF, SVG, XPS, CBZ or image files (PNG, JPEG, TIFF, BMP, GIF, PNM); one job each");

  // ---- orv cups ----
  CLI::App* cups = app.add_subcommand("cups", "CUPS queues that print through the suite");
  cups->require_subcommand(1);
  static CupsPpd cupsPpd;
  CLI::App* ppd = AddSpoolerCommand(*cups, "ppd", "write the PPD of a model to standard output", cupsPpd, run);
  ppd->add_option("MODEL", cupsPpd.model, "a model name, e.g. \"Lumeno Print System T50\"")->required();
  ppd->add_option("--printer", cupsPpd.printer, "add the user forms of this printer of the root");
  static CupsInstall cupsInstall;
  CLI::App* cinstall = AddSpoolerCommand(
      *cups, "install", "copy the filter and the backend into CUPS's ServerBin, owned by root", cupsInstall, run);
  cinstall->add_option("--from", cupsInstall.from, "the folder of the built programs (default: orv's own)")
      ->type_name("DIR");
  cinstall->add_option("--server-bin", cupsInstall.serverBin, "CUPS's ServerBin (default: cups-config --serverbin)")
      ->type_name("DIR");
  static CupsAdd cupsAdd;
  CLI::App* cadd = AddSpoolerCommand(
      *cups, "add", "set up the queue's printer in the root (default /var/lib/orv-cups) and add the queue with lpadmin",
      cupsAdd, run);
  cadd->add_option("NAME", cupsAdd.name, "the queue's name")->required();
  cadd->add_option("--driver", cupsAdd.driver, "a model name, e.g. \"Lumeno Print System T50\"")->required();
  // Host and TCP port come as one value here, where "orv port add" takes them as HOST and
  // --tcp-port.
  cadd->add_option("--host", cupsAdd.host, "the printer: HOST or HOST:PORT (TCP port, default 2000)")->required();
  cadd->add_option("--from", cupsAdd.from, "the folder of the built deliverables (default: orv's own)")
      ->type_name("DIR");
  cadd->add_option("--owner", cupsAdd.owner, "the user cupsd runs filters as, who owns the root (default lp)");

  // ---- orv job ----
  CLI::App* job = app.add_subcommand("job", "jobs in the spool and the history of ended ones");
  job->require_subcommand(1);
  static JobList jobList;
  CLI::App* jlist = AddSpoolerCommand(
      *job, "list", "list the jobs in the spool (printing, queued, failed, interrupted)", jobList, run);
  jlist->add_flag("--all", jobList.all, "also the jobs that ended (printed, cancelled), oldest first");
  jlist->add_flag("--json", jobList.json, "print {\"jobs\": [...]} (fields in the README)");
  static JobShow jobShow;
  CLI::App* jshow = AddSpoolerCommand(*job, "show", "show one job, in the spool or the history", jobShow, run);
  jshow->add_option("ID", jobShow.id)->required();
  jshow->add_flag("--json", jobShow.json, "print the job as a JSON object (fields in the README)");
  static JobRetry jobRetry;
  CLI::App* retry = AddSpoolerCommand(*job, "retry", "send a kept job again", jobRetry, run);
  retry->add_option("ID", jobRetry.id)->required();
  // Asked for separately because sending such a job again can print it twice. A second SIGINT or
  // SIGTERM during sending leaves a job in that state.
  retry->add_flag("--force", jobRetry.force, "also send a job that was interrupted and may have printed");
  static JobCancel jobCancel;
  CLI::App* cancel = AddSpoolerCommand(
      *job, "cancel",
      "cancel a job: a kept one is removed unsent, one being sent stops and the printer gets the job's end", jobCancel,
      run);
  // Not required, unlike the ID of show and retry, because --all can stand in for it. There --all
  // means the jobs in the spool, while for the list it adds the ended ones.
  cancel->add_option("ID", jobCancel.id);
  cancel->add_flag("--all", jobCancel.all, "every job in the spool (with --printer: that printer's)");
  cancel->add_option("--printer", jobCancel.printer, "with --all: the printer whose jobs are cancelled")
      ->type_name("NAME");
}

}  // namespace orv::tool
