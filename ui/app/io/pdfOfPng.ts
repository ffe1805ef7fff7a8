//! A one-page PDF holding a PNG picture at one point per pixel. An 8-bit RGB PNG's compressed rows
//! are what a PDF image with PNG predictors holds, so they go in as they are: nothing is decoded or
//! compressed again. Other PNGs (with alpha, palettes, interlacing) go through the PDF library.

import { joinBytes } from "./bytes";
import { readPngChunks } from "./pngStream";

/** Width and height of a PNG from its header. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } {
  if (bytes.length < 24) throw new Error("The map picture is no PNG");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

/** The PDF of one page of the picture's pixel size in points, the picture drawn over all of it. */
export async function pdfOfPng(png: Uint8Array): Promise<Uint8Array> {
  const image = readPngChunks(png);
  if (image.bitDepth === 8 && image.colourType === 2 && !image.interlaced) return rgbPngPdf(image.width, image.height, image.data);
  const { jsPDF } = await import("jspdf");
  const { width, height } = pngSize(png);
  const doc = new jsPDF({ orientation: width > height ? "landscape" : "portrait", unit: "pt", format: [width, height], compress: true });
  doc.addImage(png, "PNG", 0, 0, width, height);
  return new Uint8Array(doc.output("arraybuffer"));
}

function rgbPngPdf(width: number, height: number, rows: Uint8Array): Uint8Array {
  const text = new TextEncoder();
  const parts: Uint8Array[] = [];
  const offsets: number[] = [];
  let length = 0;
  const put = (part: string | Uint8Array) => {
    const bytes = typeof part === "string" ? text.encode(part) : part;
    parts.push(bytes);
    length += bytes.length;
  };
  const object = (n: number, body: string, stream?: Uint8Array) => {
    offsets[n] = length;
    put(`${n} 0 obj\n${body}\n`);
    if (stream) {
      put("stream\n");
      put(stream);
      put("\nendstream\n");
    }
    put("endobj\n");
  };
  const content = text.encode(`q\n${width} 0 0 ${height} 0 0 cm\n/Im0 Do\nQ\n`);
  // A binary comment after the header tells readers the file holds binary data.
  put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>`);
  object(
    4,
    `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 ` +
      `/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns ${width} >> /Length ${rows.length} >>`,
    rows,
  );
  object(5, `<< /Length ${content.length} >>`, content);
  const xref = length;
  put(`xref\n0 6\n0000000000 65535 f \n${offsets.slice(1).map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`);
  put(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return joinBytes(parts);
}
