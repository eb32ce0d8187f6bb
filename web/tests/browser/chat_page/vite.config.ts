// Builds the support-chat test page apart from the program's dist/.
import { defineConfig } from 'vite';
import { resolve } from 'node:path';

export default defineConfig({
  root: __dirname,
  base: './',
  esbuild: { jsx: 'automatic' },
  logLevel: 'warn',
  build: {
    outDir: resolve(__dirname, '../../../test-results/chat-page'),
    emptyOutDir: true,
  },
});
