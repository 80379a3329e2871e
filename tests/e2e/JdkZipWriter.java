// A ZIP writer of the JDK for the end-to-end tests: the archive is written by
// java.util.zip.ZipOutputStream with its defaults (deflated members, sizes in
// a data descriptor, names in UTF-8 with the flag), as Java programs write
// them.
//
//   java JdkZipWriter OUT.zip SOURCE LIST
//
// LIST is UTF-8, one entry a line: "YYYY-MM-DDTHH:MM:SS", a tab, the name
// ('/' between its parts, a folder's ending in '/'). The time is stored as
// the entry's local time as given, whatever the time zone; a file's bytes
// come from SOURCE/name.
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.LocalDateTime;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

public final class JdkZipWriter {
  public static void main(String[] args) throws IOException {
    if (args.length != 3) {
      System.err.println("usage: JdkZipWriter OUT.zip SOURCE LIST");
      System.exit(2);
    }
    Path source = Paths.get(args[1]);
    try (OutputStream file = Files.newOutputStream(Paths.get(args[0]));
         ZipOutputStream out = new ZipOutputStream(file, StandardCharsets.UTF_8)) {
      for (String line : Files.readAllLines(Paths.get(args[2]), StandardCharsets.UTF_8)) {
        int tab = line.indexOf('\t');
        String name = line.substring(tab + 1);
        ZipEntry entry = new ZipEntry(name);
        entry.setTimeLocal(LocalDateTime.parse(line.substring(0, tab)));
        out.putNextEntry(entry);
        if (!entry.isDirectory()) Files.copy(source.resolve(name), out);
        out.closeEntry();
      }
    }
  }
}
