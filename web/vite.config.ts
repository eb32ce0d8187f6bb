import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';
import { withContentSecurityPolicy } from './src/shared/content_security_policy';

// Both pages share one chunk ("markdown-image"): React, the icon set and the helpers under
// src/shared/ that the main page and the operator console both use.
const sharedChunk = (id: string): string | undefined => {
  const path = id.replace(/\\/g, '/');
  if (/\/node_modules\/(react|react-dom|scheduler|lucide-react)\//.test(path)) return 'markdown-image';
  if (path.includes('/src/shared/')) return 'markdown-image';
  return undefined;
};

export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic' },
  plugins: [
    {
      // Built pages only: the development server injects inline styles and scripts of its own.
      name: 'corvane-content-security-policy',
      apply: 'build',
      transformIndexHtml: {
        order: 'post',
        handler: (html, ctx) => withContentSecurityPolicy(html, ctx.filename.endsWith('admin.html') ? 'admin' : 'main'),
      },
    },
  ],
  build: {
    outDir: process.env.CORVANE_WEB_OUT_DIR || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      input: {
        app: resolve(__dirname, 'index.html'),
        admin: resolve(__dirname, 'admin.html'),
      },
      output: {
        manualChunks: sharedChunk,
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
